// A bound context with a trace of what it sent, for the texture commands.
#ifndef QX4R_TESTS_ICD_TEXTURE_FIXTURE_H
#define QX4R_TESTS_ICD_TEXTURE_FIXTURE_H

#include <vector>

#include "tests/icd_raster/raster_fixture.h"

class TextureTest : public RasterTest {
protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        BindFormat(1);
    }
    GLenum Error() { return Gl().GetError(); }
    // The data words of each command of `code` sent since the last Mark().
    std::vector<std::vector<uint32_t>> DataOf(uint32_t code)
    {
        std::vector<std::vector<uint32_t>> out;
        for (auto& c : SentOf(code)) out.push_back(c.data);
        return out;
    }
    // A square RGBA image of one colour.
    static std::vector<unsigned char> Solid(int size, unsigned char r, unsigned char g, unsigned char b,
                                            unsigned char a = 255)
    {
        std::vector<unsigned char> image((size_t)size * size * 4);
        for (size_t i = 0; i < image.size(); i += 4) {
            image[i] = r;
            image[i + 1] = g;
            image[i + 2] = b;
            image[i + 3] = a;
        }
        return image;
    }
};

#endif
