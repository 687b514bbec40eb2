// A bound context on the 320 x 240 window of the frame fixture, with window coordinates as
// object coordinates, and helpers that read the board's pixels back through glReadPixels.
#ifndef QX4R_TESTS_ICD_PIXEL_FIXTURE_H
#define QX4R_TESTS_ICD_PIXEL_FIXTURE_H

#include <cstring>
#include <vector>

#include "bound_fixture.h"
#include "icd/pixel/pixel.h"

class PixelTest : public BoundTest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    // `host`: every drawing on the host path (the option that sends everything through it).
    void BindPixels(bool host, int format = 1)
    {
        if (host) SetOption("UseSoftware", "1");
        UseWindowOfFormat(format);
        Bind();
        Gl().MatrixMode(GL_PROJECTION);
        Gl().LoadIdentity();
        Gl().Ortho(0.0, kWidth, 0.0, kHeight, -1.0, 1.0);
        Gl().MatrixMode(GL_MODELVIEW);
        Gl().LoadIdentity();
    }

    // Commands of this context sent since Mark, without the synchronisation around them.
    std::vector<sim::ExecutedCommand> Sent() { return SentSinceMark(false); }

    // Pixels of the read buffer as RGBA bytes, rows from the bottom.
    std::vector<uint8_t> ReadRgba(int x, int y, int width, int height)
    {
        std::vector<uint8_t> out((size_t)width * height * 4, 0xEE);
        Gl().ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    uint32_t Rgba(int x, int y)
    {
        std::vector<uint8_t> p = ReadRgba(x, y, 1, 1);
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }

    GLenum Error() { return Gl().GetError(); }

};

inline uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

// An RGBA image whose every byte is distinct enough to catch a misplaced pixel or component.
inline std::vector<uint8_t> PixelPattern(int width, int height)
{
    std::vector<uint8_t> image((size_t)width * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)(x * 13 + y * 7);
            p[1] = (uint8_t)(x * 5 + y * 31 + 1);
            p[2] = (uint8_t)(255 - x * 3 - y);
            p[3] = (uint8_t)(x * 17 + y * 3 + 2);
        }
    }
    return image;
}

#endif
