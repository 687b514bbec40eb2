// Option fuzzer of the client driver: the DriverOptions values in the registry with wrong types
// and absurd values (TerminateMode, buffer counts and sizes, every other option), and the same
// options as ORV_GL_ environment variables with text of any kind. The driver then loads as the
// loader loads it: it either draws a known frame exactly right, with glFinish returning within a
// bound, or it refuses to load with one clear message.
#include <GL/gl.h>

#include "icd/frame/options.h"
#include "qx4r_loader.h"
#include "registry_names.h"
#include "tests/fuzz/fuzz_gl.h"
#include "tests/fuzz/fuzz_workstation.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;

std::vector<const OptionRecord*> Options()
{
    std::vector<const OptionRecord*> options;
    for (const OptionRecord* option = DriverOptions; option->name; ++option) {
        options.push_back(option);
    }
    return options;
}

class OptionsFuzzer {
public:
    OptionsFuzzer() : root_("options-fuzz"), options_(Options())
    {
        fuzz::Boot(workstation_, root_);
        fuzz::EnterRoot(root_);
    }
    ~OptionsFuzzer()
    {
        if (QxLoaderDriverLoaded()) {
            QxLoaderUnload();
        }
        Clear();
        workstation_.Shutdown();
    }

    void Input(uint64_t seed)
    {
        fuzz::Rng rng(seed);
        Clear();
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_OPTIONS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        std::string described;
        int count = (int)rng.Range(1, 8);
        for (int i = 0; i < count; ++i) {
            const OptionRecord* option = rng.Pick(options_);
            if (rng.Chance(70)) {
                described += RegistryValue(rng, key, option);
            } else {
                described += EnvironmentValue(rng, option);
            }
        }
        RegCloseKey(key);
        // The options as the driver will read them, for the checks that depend on them.
        LoadDriverOptions();
        described += " (in effect: Nop " + std::to_string(g_options.Nop) + ", TerminateMode " +
                     std::to_string(g_options.TerminateMode) + ", NumberOfBuffers " +
                     std::to_string(g_options.NumberOfBuffers) + ", SizeOfBuffer " +
                     std::to_string(g_options.SizeOfBuffer) + ")";
        Draw(described);
    }

private:
    // Text that a careless administrator could type; file names stay plain names (the driver
    // writes its dump and profile files where they point).
    std::string Text(fuzz::Rng& rng, const OptionRecord* option)
    {
        if (option->kind == OptionKindText) {
            std::string name;
            for (int n = (int)rng.Range(0, rng.Chance(10) ? 300 : 12); n > 0; --n) {
                name += (char)rng.Range('a', 'z');
            }
            return name;
        }
        static const char* const texts[] = {"", "-1", "4294967295", "99999999999999999999", "0x10", " 12", "+7",
                                            "1e9", "abc", "-2147483648", "3.5", "0", "65536", "256", "  -0"};
        return rng.Chance(70) ? std::string(rng.Pick(texts)) : std::to_string(rng.ExtremeInt());
    }

    std::string RegistryValue(fuzz::Rng& rng, HKEY key, const OptionRecord* option)
    {
        static const DWORD types[] = {REG_DWORD, REG_DWORD, REG_DWORD, REG_SZ, REG_BINARY, REG_MULTI_SZ, REG_NONE};
        DWORD type = option->kind == OptionKindText && rng.Chance(60) ? REG_SZ : rng.Pick(types);
        std::vector<BYTE> data;
        if (type == REG_DWORD) {
            uint32_t value = rng.Chance(60) ? (uint32_t)rng.ExtremeInt() : rng.U32();
            data.resize(rng.Chance(90) ? 4 : (std::size_t)rng.Range(0, 8));
            if (!data.empty()) {
                std::memcpy(data.data(), &value, std::min<std::size_t>(4, data.size()));
            }
            if (data.size() > 4) {
                std::fill(data.begin() + 4, data.end(), 0xEE);
            }
        } else {
            std::string text = Text(rng, option);
            data.assign(text.begin(), text.end());
            if (rng.Chance(80)) {
                data.push_back(0);
            }
        }
        RegSetValueExA(key, option->name, 0, type, data.data(), (DWORD)data.size());
        return std::string(" ") + option->name + "(registry type " + std::to_string(type) + ")";
    }

    std::string EnvironmentValue(fuzz::Rng& rng, const OptionRecord* option)
    {
        std::string variable = std::string("ORV_GL_") + option->name;
        std::string text = Text(rng, option);
        setenv(variable.c_str(), text.c_str(), 1);
        set_.push_back(variable);
        return std::string(" ") + variable + "='" + text.substr(0, 40) + "'";
    }

    void Clear()
    {
        if (QxLoaderDriverLoaded()) {
            QxLoaderUnload();
        }
        for (const std::string& variable : set_) {
            unsetenv(variable.c_str());
        }
        set_.clear();
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_OPTIONS_KEY);
    }

    void Draw(const std::string& options)
    {
        std::string what = "the known frame with" + options;
        fuzz::Window window = fuzz::MakeWindow(60, 60, kWidth, kHeight, 1);
        HGLRC context = nullptr;
        {
            fuzz::Bound bound(dog_, 30, "loading the driver with" + options);
            context = wglCreateContext(window.dc);
            if (!context) {
                std::string failure = QxLoaderLastFailure();
                fuzz::DestroyWindow(window);
                if (failure.empty() || failure.find('\n') != std::string::npos) {
                    fuzz::Fail("the driver refused to load without one clear message: '" + failure + "' with" +
                               options);
                }
                return;
            }
            if (!wglMakeCurrent(window.dc, context)) {
                fuzz::Fail("the context could not be made current with" + options + ": " + QxLoaderLastFailure());
            }
        }
        fuzz::Bound bound(dog_, 30, what);
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        GLenum error = fuzz::DrawKnownFrameAndClose(workstation_, window, context, kWidth, kHeight, &rgba, &width, &height);
        // Nop bits 2 and 3 are the diagnostic modes that discard or drop all work: nothing is
        // drawn by design, but nothing may hang either.
        if (g_options.Nop & 12) {
            return;
        }
        if (error != GL_NO_ERROR) {
            fuzz::Fail(what + ": GL error " + std::to_string(error));
        }
        fuzz::CheckKnownFrame(rgba, width, height, what);
    }

    fuzz::TempRoot root_;
    sim::Workstation workstation_;
    std::vector<const OptionRecord*> options_;
    std::vector<std::string> set_;
    fuzz::Watchdog dog_;
};

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::Main<OptionsFuzzer>("qx4r_fuzz_options", argc, argv);
}
