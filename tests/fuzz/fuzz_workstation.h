// A workstation booted in a fresh temporary root for a fuzzer, and the client driver's side of
// the escapes spelled out by hand: windows with a pixel format, registration, contexts, command
// buffers and submissions, and the known frame every fuzzer ends its inputs with.
#ifndef QX4R_TESTS_FUZZ_WORKSTATION_H
#define QX4R_TESTS_FUZZ_WORKSTATION_H

#include <standin/standin.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "address32.h"
#include "escape.h"
#include "gp_commands.h"
#include "shared_word.h"
#include "sim/workstation.h"
#include "tests/fuzz/fuzz_driver.h"

namespace fuzz {

inline uint32_t Pack(const void* address)
{
    return PackAddress32(address);
}

inline uint32_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof(word));
    return word;
}

// QX4R_ROOT and QX4R_REGISTRY point into a fresh folder while it lives.
class TempRoot {
public:
    explicit TempRoot(const char* name)
    {
        std::string pattern = std::string("/tmp/qx4r-") + name + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        char* made = mkdtemp(buffer.data());
        if (!made) {
            Fail("cannot make a temporary folder");
        }
        path_ = made;
        setenv("QX4R_ROOT", path_.c_str(), 1);
        setenv("QX4R_REGISTRY", (path_ + "/registry.reg").c_str(), 1);
    }
    ~TempRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Boots the workstation on `root`; a failure ends the run.
inline void Boot(sim::Workstation& workstation, const TempRoot& root)
{
    std::string error;
    sim::WorkstationOptions options;
    options.root = root.path();
    if (!workstation.Boot(options, &error)) {
        Fail("the workstation did not boot: " + error);
    }
}

// Makes `root` the current folder, where the driver writes its profile report and firmware
// command dump.
inline void EnterRoot(const TempRoot& root)
{
    if (chdir(root.path().c_str()) != 0) {
        Fail("cannot change to the workstation root");
    }
}

struct Window {
    HWND window = nullptr;
    HDC dc = nullptr;
};

// A window whose pixel format is set (format 1: double-buffered RGBA with depth and stencil).
inline Window MakeWindow(int x, int y, int width, int height, int format = 1)
{
    Window w;
    w.window = standin::CreateTestWindow(x, y, width, height);
    if (!w.window) {
        Fail("cannot make a window");
    }
    w.dc = GetDC(w.window);
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof(pfd));
    DescribePixelFormat(w.dc, format, sizeof(pfd), &pfd);
    if (!SetPixelFormat(w.dc, format, &pfd)) {
        Fail("cannot set a pixel format");
    }
    return w;
}

inline void DestroyWindow(Window& w)
{
    if (w.window) {
        ReleaseDC(w.window, w.dc);
        standin::DestroyTestWindow(w.window);
    }
    w = Window{};
}

// OPENGL_CMD with the four header words {sub, flag, 0, 0} and `args`; the answer in `out`.
inline int Command(HDC dc, uint32_t sub, const std::vector<uint32_t>& args, std::vector<uint32_t>* out = nullptr,
                   int outWords = 0, uint32_t flag = 0)
{
    std::vector<uint32_t> in = {sub, flag, 0, 0};
    in.insert(in.end(), args.begin(), args.end());
    std::vector<uint32_t> local;
    std::vector<uint32_t>& answer = out ? *out : local;
    answer.assign(outWords > 0 ? outWords : 1, 0);
    return ExtEscape(dc, OPENGL_CMD, (int)(in.size() * 4), reinterpret_cast<LPCSTR>(in.data()), outWords * 4,
                     outWords > 0 ? reinterpret_cast<LPSTR>(answer.data()) : nullptr);
}

struct DmaBuffer {
    volatile uint32_t* words = nullptr;
    uint32_t capacity = 0;  // words
    std::vector<uint32_t> descriptor;
    uint32_t id() const { return descriptor.size() > 2 ? descriptor[2] : 0; }
};

// The client's side of one process: registration, a context on a window, its channel, buffers.
class Client {
public:
    explicit Client(sim::Workstation& workstation) : workstation_(workstation)
    {
        displayDc_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
        process_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
        if (!displayDc_ || !process_) {
            Fail("no display DC or process handle");
        }
    }
    ~Client()
    {
        for (DmaBuffer& buffer : buffers_) {
            Free(buffer);
        }
        Unregister();
        DeleteDC(displayDc_);
        CloseHandle(process_);
    }
    HDC displayDc() const { return displayDc_; }
    uint32_t processHandle() const { return Pack(process_); }

    bool Register()
    {
        std::vector<uint32_t> words(QX4R_PRIVATE_ESCAPE_BYTES / 4, 0);
        words[0] = Pack(process_);
        registered_ = ExtEscape(displayDc_, QX4R_ESCAPE_REGISTER_PROCESS, QX4R_PRIVATE_ESCAPE_BYTES,
                                reinterpret_cast<LPCSTR>(words.data()), QX4R_PRIVATE_ESCAPE_BYTES,
                                reinterpret_cast<LPSTR>(words.data())) > 0;
        return registered_;
    }
    void Unregister()
    {
        if (!registered_) {
            return;
        }
        std::vector<uint32_t> words(QX4R_PRIVATE_ESCAPE_BYTES / 4, 0);
        words[0] = Pack(process_);
        ExtEscape(displayDc_, QX4R_ESCAPE_UNREGISTER_PROCESS, QX4R_PRIVATE_ESCAPE_BYTES,
                  reinterpret_cast<LPCSTR>(words.data()), 0, nullptr);
        registered_ = false;
    }
    uint32_t CreateContext(HDC dc, int format = 1)
    {
        std::vector<uint32_t> out;
        return Command(dc, EscapeCreateContext, {Pack(dc), (uint32_t)format, 0, 0}, &out, 1) > 0 ? out[0] : 0;
    }
    uint32_t MakeCurrent(HDC dc, uint32_t context)
    {
        std::vector<uint32_t> out;
        return Command(dc, EscapeMakeCurrent, {Pack(dc), context, 0, 0}, &out, 1, 3) > 0 ? out[0] : 0;
    }
    void DeleteContext(uint32_t context) { Command(displayDc_, EscapeDeleteContext, {context}); }

    DmaBuffer& NewBuffer(uint32_t bytes, uint32_t context = 0)
    {
        std::vector<uint32_t> out;
        buffers_.emplace_back();
        DmaBuffer& buffer = buffers_.back();
        if (Command(displayDc_, EscapeNewBuffer, {Pack(process_), bytes, context}, &out, QX4R_NEW_BUFFER_ANSWER_WORDS) >
            0) {
            buffer.words = static_cast<volatile uint32_t*>(UnpackAddress32(out[0]));
            buffer.capacity = bytes / 4;
            buffer.descriptor.assign(out.begin() + 2, out.end());
        } else {
            Fail("the display driver gave no command buffer");
        }
        return buffer;
    }
    void Free(DmaBuffer& buffer)
    {
        if (!buffer.words) {
            return;
        }
        std::vector<uint32_t> args = {Pack(const_cast<uint32_t*>(buffer.words)), 0};
        args.insert(args.end(), buffer.descriptor.begin(), buffer.descriptor.end());
        args.push_back(0);
        Command(displayDc_, EscapeFreeBuffer, args);
        buffer.words = nullptr;
    }
    // Drops the records of freed buffers (no reference to them may be held).
    void ForgetFreed()
    {
        buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(), [](const DmaBuffer& b) { return !b.words; }),
                       buffers_.end());
    }
    // Waits (under the caller's bound) until the board has consumed the buffer.
    static void WaitFree(const DmaBuffer& buffer)
    {
        while (SharedWordLoad(buffer.words) != 0) {
            std::this_thread::yield();
        }
    }
    // Copies `words` into the buffer, busy word last, and submits them; the display driver's answer.
    int Submit(HDC dc, DmaBuffer& buffer, const std::vector<uint32_t>& words, uint32_t context,
               uint32_t sub = EscapeSubmit)
    {
        WaitFree(buffer);
        uint32_t count = (uint32_t)std::min<std::size_t>(words.size(), buffer.capacity);
        if (count == 0) {
            return 0;
        }
        for (uint32_t i = 1; i < count; ++i) {
            buffer.words[i] = words[i];
        }
        SharedWordStore(buffer.words, words[0]);
        std::vector<uint32_t> out;
        int result = Command(dc, sub, {buffer.id(), count, context}, &out, 1, 0);
        if (result <= 0 || sub == EscapeSubmitDiscard) {
            SharedWordStore(buffer.words, 0);  // not taken: the buffer is the writer's again
        }
        return result;
    }

private:
    sim::Workstation& workstation_;
    HDC displayDc_ = nullptr;
    HANDLE process_ = nullptr;
    bool registered_ = false;
    std::deque<DmaBuffer> buffers_;
};

// GP commands for one channel.
class GpStream {
public:
    explicit GpStream(uint32_t channel) : channel_(channel) {}
    GpStream& Add(uint32_t code, std::initializer_list<uint32_t> data)
    {
        words.push_back(GpMakeHeader(channel_, (uint32_t)data.size(), code));
        words.insert(words.end(), data.begin(), data.end());
        return *this;
    }
    std::vector<uint32_t> words;

private:
    uint32_t channel_;
};

// The known frame: from the channel's initial state, a black window with one white rectangle of
// pixels x 2..9, y 2..7 (from the bottom), drawn by the firmware as two triangles.
inline std::vector<uint32_t> KnownFrameCommands(uint32_t channel, int width, int height)
{
    GpStream s(channel);
    s.Add(GpCode_UploadStart, {0});
    s.Add(GpCode_Viewport, {0, 0, (uint32_t)width, (uint32_t)height});
    float p[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    uint32_t rows[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            rows[r * 4 + c] = FloatWord(p[c * 4 + r]);
        }
    }
    s.words.push_back(GpMakeHeader(channel, 8, GpCode_SecondMatrixRows01));
    s.words.insert(s.words.end(), rows, rows + 8);
    s.words.push_back(GpMakeHeader(channel, 8, GpCode_SecondMatrixRows23));
    s.words.insert(s.words.end(), rows + 8, rows + 16);
    s.Add(GpCode_ClearColor, {FloatWord(0), FloatWord(0), FloatWord(0), FloatWord(1)});
    s.Add(GpCode_Clear, {1});
    s.Add(GpCode_Color4, {FloatWord(1), FloatWord(1), FloatWord(1), FloatWord(1)});
    s.Add(GpCode_Begin, {4});
    const float corners[6][2] = {{2, 2}, {10, 2}, {10, 8}, {2, 2}, {10, 8}, {2, 8}};
    for (const auto& c : corners) {
        s.Add(GpCode_Vertex2, {FloatWord(c[0]), FloatWord(c[1])});
    }
    s.Add(GpCode_End, {0});
    s.Add(GpCode_Finish, {0});
    return s.words;
}

// Checks rows-from-the-top RGBA pixels of a window against the known frame.
inline void CheckKnownFrame(const std::vector<uint8_t>& rgba, int width, int height, const std::string& what)
{
    int wrong = 0;
    std::string first;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int glY = height - 1 - y;
            bool inside = x >= 2 && x < 10 && glY >= 2 && glY < 8;
            const uint8_t* p = &rgba[((std::size_t)y * width + x) * 4];
            bool right = inside ? (p[0] == 255 && p[1] == 255 && p[2] == 255) : (p[0] == 0 && p[1] == 0 && p[2] == 0);
            if (!right) {
                if (wrong++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof(text), "pixel (%d, %d) is %u %u %u", x, glY, p[0], p[1], p[2]);
                    first = text;
                }
            }
        }
    }
    if (wrong) {
        Fail(what + ": the known frame has " + std::to_string(wrong) + " wrong pixels; the first: " + first);
    }
}

}  // namespace fuzz

#endif
