// A booted workstation in a fresh temporary root, and the client driver's side of the escapes
// spelled out by hand: DCs, windows with a pixel format, registration, contexts, buffers and
// hand-written GP commands.
#ifndef QX4R_TESTS_SIM_FIXTURE_H
#define QX4R_TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>
#include <standin/standin.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "address32.h"
#include "escape.h"
#include "shared_word.h"
#include "sim/workstation.h"

namespace simtest {

// Boots a simulated workstation for each test and talks to its display driver with hand-built
// escape words. SetUp boots on the temporary root, then opens the display DC and a process handle
// that later requests carry. A drawing test goes from MakeWindow through CreateContext,
// MakeCurrent and NewBuffer to Fill and Submit, passing on the context, channel and buffer it was
// given. The OPENGL_CMD requests pass through Cmd, which puts four header words in front, and Raw,
// which calls ExtEscape; Register calls ExtEscape itself. Handles and addresses travel as 32-bit
// words.
inline uint32_t Pack(const void* handle)
{
    return PackAddress32(handle);
}

// Keeps QX4R_ROOT and QX4R_REGISTRY pointing into a fresh folder for one test.
class TempRoot {
public:
    TempRoot()
    {
        char pattern[] = "/tmp/qx4r-sim-XXXXXX";
        char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
        setenv("QX4R_ROOT", path_.c_str(), 1);
        setenv("QX4R_REGISTRY", (path_ + "/registry.reg").c_str(), 1);
    }
    ~TempRoot()
    {
        unsetenv("QX4R_REGISTRY");
        // With an error code, remove_all reports a failed deletion without throwing filesystem
        // errors out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct EscapeResult {
    int result = 0;
    std::vector<uint32_t> out;
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        sim::WorkstationOptions options;
        options.root = root_.path();
        ASSERT_TRUE(workstation_.Boot(options, &error)) << error;
        displayDc_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        ASSERT_NE(displayDc_, nullptr);
        process_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
        ASSERT_NE(process_, nullptr);
    }

    void TearDown() override
    {
        for (auto& [window, dc] : windows_) {
            ReleaseDC(window, dc);
            standin::DestroyTestWindow(window);
        }
        windows_.clear();
        // TearDown also runs after a fatal failure in SetUp, so the DC and the process handle may
        // still be null here.
        if (displayDc_) {
            DeleteDC(displayDc_);
        }
        if (process_) {
            CloseHandle(process_);
        }
        workstation_.Shutdown();
    }

    sim::DisplayDriver& display() { return workstation_.display(); }
    sim::Board& board() { return workstation_.board(); }

    // A window with the given pixel format and its DC.
    HDC MakeWindow(int format = 1, int x = 100, int y = 50, int width = 64, int height = 48, HWND* made = nullptr)
    {
        HWND window = standin::CreateTestWindow(x, y, width, height);
        // ASSERT macros return without a value, so a helper that returns a handle has to use
        // EXPECT.
        EXPECT_NE(window, nullptr);
        HDC dc = GetDC(window);
        EXPECT_NE(dc, nullptr);
        PIXELFORMATDESCRIPTOR pfd;
        std::memset(&pfd, 0, sizeof(pfd));
        DescribePixelFormat(dc, format, sizeof(pfd), &pfd);
        EXPECT_TRUE(SetPixelFormat(dc, format, &pfd));
        // TearDown releases the DC and destroys the window, so callers must not do either.
        windows_.push_back({window, dc});
        if (made) {
            *made = window;
        }
        return dc;
    }

    EscapeResult Raw(HDC dc, int escape, const std::vector<uint32_t>& in, int inBytes, int outWords)
    {
        EscapeResult r;
        // At least one word is kept so that callers can read out[0] even when no answer was asked
        // for, and words the driver leaves alone show up as 0xCDCDCDCD.
        r.out.assign(outWords > 0 ? outWords : 1, 0xCDCDCDCDu);
        r.result = ExtEscape(dc, escape, inBytes, reinterpret_cast<LPCSTR>(in.data()), outWords * 4,
                             outWords > 0 ? reinterpret_cast<LPSTR>(r.out.data()) : nullptr);
        return r;
    }

    // OPENGL_CMD with the four header words {sub, flag, 0, 0} followed by `args`.
    EscapeResult Cmd(HDC dc, uint32_t sub, const std::vector<uint32_t>& args, int outWords = 0, uint32_t flag = 0)
    {
        std::vector<uint32_t> in = {sub, flag, 0, 0};
        in.insert(in.end(), args.begin(), args.end());
        return Raw(dc, OPENGL_CMD, in, (int)(in.size() * 4), outWords);
    }

    std::vector<uint32_t> Register(int* result = nullptr)
    {
        std::vector<uint32_t> words(QX4R_PRIVATE_ESCAPE_BYTES / 4, 0);
        words[0] = Pack(process_);
        int r = ExtEscape(displayDc_, QX4R_ESCAPE_REGISTER_PROCESS, QX4R_PRIVATE_ESCAPE_BYTES,
                          reinterpret_cast<LPCSTR>(words.data()), QX4R_PRIVATE_ESCAPE_BYTES,
                          reinterpret_cast<LPSTR>(words.data()));
        if (result) {
            *result = r;
        }
        return words;
    }

    uint32_t CreateContext(HDC dc, int format = 1, int layer = 0)
    {
        EscapeResult r = Cmd(dc, EscapeCreateContext, {Pack(dc), (uint32_t)format, (uint32_t)layer, 0}, 1);
        // After a refusal out[0] could still hold Raw's fill pattern, so the result decides and 0
        // stands for failure.
        return r.result > 0 ? r.out[0] : 0;
    }

    uint32_t MakeCurrent(HDC dc, uint32_t context)
    {
        EscapeResult r = Cmd(dc, EscapeMakeCurrent, {Pack(dc), context, 0, 0}, 1, 3);
        return r.result > 0 ? r.out[0] : 0;
    }

    // Until NewBuffer succeeds, words is null and the descriptor is empty, so id() may be called
    // only on a granted buffer.
    struct DmaBuffer {
        volatile uint32_t* words = nullptr;
        std::vector<uint32_t> descriptor;  // eight words
        uint32_t id() const { return descriptor[2]; }
    };

    DmaBuffer NewBuffer(uint32_t bytes, uint32_t context = 0, int* result = nullptr)
    {
        EscapeResult r = Cmd(displayDc_, EscapeNewBuffer, {Pack(process_), bytes, context}, QX4R_NEW_BUFFER_ANSWER_WORDS);
        if (result) {
            *result = r.result;
        }
        DmaBuffer buffer;
        if (r.result > 0) {
            buffer.words = static_cast<volatile uint32_t*>(UnpackAddress32(r.out[0]));
            // Answer word 0 is the packed address and word 1 is skipped; the descriptor starts at
            // word 2, so id() is answer word 4.
            buffer.descriptor.assign(r.out.begin() + 2, r.out.end());
        }
        return buffer;
    }

    int FreeBuffer(const DmaBuffer& buffer)
    {
        // The whole descriptor goes back between the address with a zero word and a closing zero:
        // with eight descriptor words that is 11 arguments.
        std::vector<uint32_t> args = {Pack(const_cast<uint32_t*>(buffer.words)), 0};
        args.insert(args.end(), buffer.descriptor.begin(), buffer.descriptor.end());
        args.push_back(0);
        return Cmd(displayDc_, EscapeFreeBuffer, args).result;
    }

    // Writes commands {code, data...} on `channel` into the buffer; returns the word count.
    static uint32_t Fill(const DmaBuffer& buffer, uint32_t channel,
                         const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& commands)
    {
        // The caller keeps the commands within the buffer's size. For two commands with one and
        // two data words, `at` goes 0, 2, 5 and 5 is returned; an empty list writes nothing and
        // returns 0.
        uint32_t at = 0;
        for (const auto& [code, data] : commands) {
            uint32_t header = sim::MakeGpHeader(channel, code, (uint32_t)data.size());
            if (at != 0) {
                buffer.words[at] = header;
            }
            for (std::size_t i = 0; i < data.size(); ++i) {
                buffer.words[at + 1 + i] = data[i];
            }
            if (at == 0) {
                SharedWordStore(buffer.words, header);  // the busy word goes last
            }
            at += 1 + (uint32_t)data.size();
        }
        return at;
    }

    EscapeResult Submit(HDC dc, uint32_t sub, const DmaBuffer& buffer, uint32_t words, uint32_t context)
    {
        return Cmd(dc, sub, {buffer.id(), words, context}, 1);
    }

    // Members are destroyed in reverse order, so the root folder outlives the workstation that
    // runs on it.
    TempRoot root_;
    sim::Workstation workstation_;
    HDC displayDc_ = nullptr;
    HANDLE process_ = nullptr;
    std::vector<std::pair<HWND, HDC>> windows_;
};

}  // namespace simtest

#endif
