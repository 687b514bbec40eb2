// Texture objects, their levels, the name space contexts share, and what each context keeps of
// them. The texture code (icd/texture/) owns all of it; it sits here so that the state upload and
// the context code below that layer reach the bound textures' parameters with one pointer.
#ifndef QX4R_ICD_FRAME_TEXTURE_CONTEXT_H
#define QX4R_ICD_FRAME_TEXTURE_CONTEXT_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>


struct GlContext;

#define TEXTURE_LEVELS 10

// A sampled texel: each component in [0, 1] (byte / 255); only the base format's are filled.
struct SampledTexel {
    GLfloat r, g, b, l, a, i;
};

struct SampleLevel;
// Texel (row i, column j) of a level; rows and columns -1 and size reach a bordered level's
// border texels, and a level without border answers the border colour there.
typedef void (*TexelFetchProc)(const SampleLevel* level, const GLfloat* borderColor, int32_t i, int32_t j,
                               SampledTexel* out);

// What sampling needs of a level.
struct SampleLevel {
    const uint32_t* buffer;   // width x height words, the border included
    int32_t width;            // full width (with border): the row length of the buffer
    int32_t innerWidth, innerHeight;
    GLfloat innerWidthF, innerHeightF;
    int32_t border;
    GLenum baseFormat;
    TexelFetchProc fetch;
};


struct HostSampler;
typedef void (*TextureSampleProc)(const HostSampler* sampler, GLfloat s, GLfloat t, GLfloat rho2, SampledTexel* out);
typedef void (*TextureEnvironmentProc)(const HostSampler* sampler, GLfloat* color, const SampledTexel* texel);

// The sampling procedures of one texture, chosen by SelectHostSampler.
struct HostSampler {
    const SampleLevel* levels;  // TEXTURE_LEVELS of them
    uint32_t dimensions;        // 1 or 2
    GLenum wrapS, wrapT;
    GLenum minFilter, magFilter;
    GLfloat borderColor[4];
    int32_t largestLevel;        // larger log2 of level 0's inner sizes
    GLfloat width0, height0;     // level 0's inner sizes (height 0 for 1-D: t plays no part)
    GLfloat threshold;           // c: rho squared at most c magnifies
    uint8_t lodNeeded;           // the two filters differ
    uint8_t reserved[3];
    TextureSampleProc sample;
    TextureEnvironmentProc environment;
    GLenum environmentMode;
    GLenum baseFormat;           // level 0's
    GLfloat environmentColor[4]; // in the host colour scale
    GLfloat colorScale[4];       // S: the colour buffer's component maxima
};


#define TEXTURE_TARGETS 4  // GL_TEXTURE_1D, GL_TEXTURE_2D, GL_PROXY_TEXTURE_1D, GL_PROXY_TEXTURE_2D
#define TEXTURE_ADDRESS_NONE 0xFFFFFFFFu
#define TEXTURE_BUCKETS 128

// An image recorded in a display list. The levels that execute its record share one converted
// copy of it (the buffer), and the display driver keeps one board copy of it, found by list name
// and image number, so running the list again neither converts nor uploads it. It lives while
// its list or a level references it; a list freed first detaches it (name and number 0).
struct ListImage {
    GLuint listName;
    uint32_t imageNumber;        // 1, 2, ... in recording order within the list
    GlContext* owner;            // the context that allocated the buffer
    uint8_t twoD;
    uint8_t reserved[3];
    int32_t referenceCount;      // 1 for the list, 1 for each level using the buffer
    uint8_t stale;               // the buffer must be converted (again) from the record
    uint8_t reserved2[3];
    uint32_t* buffer;            // the converted texels; null until first used
    ListImage* next;             // the next image of the same list
    uint8_t convertedSinceUpload;
    uint8_t reserved3[3];
};

struct TextureLevel {
    uint32_t* buffer;  // width x height texels, rows consecutive; null when empty
    int32_t width, height;  // with the border (a 1-D level is 1 + 2 border rows high)
    int32_t innerWidth, innerHeight;
    int32_t logWidth, logHeight;
    int32_t border;
    ListImage* image;
    uint8_t needsLoad;
    uint8_t reserved[3];
    uint32_t page;
    uint32_t address;  // TEXTURE_ADDRESS_NONE: not placed
    uint32_t componentCode;
    GLint requestedFormat;
    GLenum baseFormat;
    uint8_t bits[6];  // red, green, blue, alpha, luminance, intensity
    SampleLevel sample;  // what host sampling reads, kept in step with the fields above
};

// The parameters of a texture object: the words from wrapS to borderColor, then name and
// priority.
struct TextureParameterBlock {
    GLenum wrapS, wrapT;
    GLenum minFilter, magFilter;
    GLfloat borderColor[4];  // clamped to [0, 1]
    GLuint name;
    GLfloat priority;
};

struct TextureObject {
    int32_t referenceCount;
    uint32_t target;  // 0 1-D, 1 2-D, 2 proxy 1-D, 3 proxy 2-D
    GlContext* context;
    TextureParameterBlock parameters;
    TextureLevel levels[TEXTURE_LEVELS];
    uint32_t dimensions;
    int32_t maxLog;
};

struct TextureHashEntry {
    GLuint name;
    TextureHashEntry* next;
    TextureObject* object;
};

struct TextureNameRange {
    GLuint first;
    GLuint count;
};

// The table a texture SharedSpace points at.
struct TextureSpaceTable {
    TextureHashEntry* buckets[TEXTURE_BUCKETS];
    TextureNameRange* ranges;  // sorted, not overlapping
    uint32_t rangeCount;
    uint32_t rangeCapacity;
};

struct TextureContext {
    TextureObject* defaults[TEXTURE_TARGETS];
    TextureObject* bound[TEXTURE_TARGETS];
    // Host sampling of the texture in use (sampler.levels null: none).
    HostSampler sampler;
    SampleLevel samplerLevels[TEXTURE_LEVELS];
    TextureObject* samplerTexture;
    // Upload bookkeeping: the ring buffer the upload preamble was last written into.
    const uint32_t* preambleBuffer;
    uint32_t preambleWriteIndex;
    // The levels of the bound textures described again after a state upload (texture code).
    void (*describeBoundLevels)(GlContext* context);
};

#endif
