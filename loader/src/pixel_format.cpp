// ChoosePixelFormat: the closest of the display driver's pixel formats to what the application
// asks for. The pixel type and the capabilities asked for (window or bitmap drawing, GDI and
// OpenGL support) must be there; single or double buffering and stereo should match unless the
// request does not care; then the colour, alpha, depth, stencil, accumulation and auxiliary
// buffer sizes decide, in that order: first the fewest bits missing of those asked for, then the
// fewest extra ones. Ties go to the lower format number.
#include "loader_internal.h"

#include <array>
#include <cstring>

namespace {

constexpr DWORD kRequiredFlags = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;

// Each size counts twice: what is missing of the bits asked for, and what a format has beyond
// them. A format that lacks nothing beats one that lacks something, whatever their surplus.
constexpr int kSizes = 6;
using Score = std::array<long, 1 + 2 * kSizes>;

Score ScoreOf(const PIXELFORMATDESCRIPTOR& want, const PIXELFORMATDESCRIPTOR& have) {
    Score score{};
    long buffering = 0;
    if (!(want.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) &&
        ((want.dwFlags & PFD_DOUBLEBUFFER) != 0) != ((have.dwFlags & PFD_DOUBLEBUFFER) != 0))
        buffering += 2;
    if (!(want.dwFlags & PFD_STEREO_DONTCARE) &&
        ((want.dwFlags & PFD_STEREO) != 0) != ((have.dwFlags & PFD_STEREO) != 0))
        buffering += 1;
    score[0] = buffering;
    const bool depthMatters = !(want.dwFlags & PFD_DEPTH_DONTCARE);
    const int wanted[kSizes] = {want.cColorBits, want.cAlphaBits, depthMatters ? want.cDepthBits : 0,
                                want.cStencilBits, want.cAccumBits, want.cAuxBuffers};
    const int offered[kSizes] = {have.cColorBits, have.cAlphaBits, depthMatters ? have.cDepthBits : 0,
                                 have.cStencilBits, have.cAccumBits, have.cAuxBuffers};
    for (int i = 0; i < kSizes; ++i) {
        score[1 + i] = wanted[i] > offered[i] ? wanted[i] - offered[i] : 0;
        score[1 + kSizes + i] = offered[i] > wanted[i] ? offered[i] - wanted[i] : 0;
    }
    return score;
}

}  // namespace

extern "C" int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* descriptor) {
    if (descriptor == nullptr) {
        qxloader::Fail(ERROR_INVALID_PARAMETER, "ChoosePixelFormat: no pixel format descriptor given");
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    const int count = DescribePixelFormat(hdc, 1, 0, nullptr);
    if (count <= 0) {
        // DescribePixelFormat has set the reason (a bad DC, or a display driver without formats).
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        qxloader::Fail(GetLastError(), "ChoosePixelFormat: the device offers no pixel formats");
        return 0;
    }
    int best = 0;
    Score bestScore{};
    for (int format = 1; format <= count; ++format) {
        PIXELFORMATDESCRIPTOR have;
        std::memset(&have, 0, sizeof have);
        if (DescribePixelFormat(hdc, format, sizeof have, &have) <= 0) continue;
        if (have.iPixelType != descriptor->iPixelType) continue;
        if ((have.dwFlags & descriptor->dwFlags & kRequiredFlags) != (descriptor->dwFlags & kRequiredFlags))
            continue;
        Score score = ScoreOf(*descriptor, have);
        if (best == 0 || score < bestScore) {
            best = format;
            bestScore = score;
        }
    }
    if (best == 0) {
        qxloader::Fail(ERROR_INVALID_PIXEL_FORMAT,
                       "ChoosePixelFormat: no pixel format has the pixel type and capabilities asked for");
    }
    return best;
}
