// Pixel transfer: the pixel mode word, the transfer operations on a pixel record, and the ten
// pixel maps.
//
// The maps GL_PIXEL_MAP_I_TO_I and GL_PIXEL_MAP_S_TO_S hold 32-bit integers, the other eight
// floats; both kinds live in the PixelMap's array of 4-byte entries (the integer maps' entries
// hold the integers' bits). A map whose array is null holds its single default entry.
#ifndef QX4R_ICD_IMAGE_PIXEL_TRANSFER_H
#define QX4R_ICD_IMAGE_PIXEL_TRANSFER_H

#include <windows.h>
#include <GL/gl.h>
#include <stdint.h>

#include "icd/frame/gl_state.h"
#include "icd/image/pixel_image.h"

// Bits of the pixel mode word: the pixel operations that are not the identity.
#define PIXEL_MODE_MAP_COLOR 0x0001u
#define PIXEL_MODE_MAP_STENCIL 0x0002u
#define PIXEL_MODE_INDEX_SHIFT 0x0004u
#define PIXEL_MODE_INDEX_OFFSET 0x0008u
#define PIXEL_MODE_RED_SCALE 0x0010u
#define PIXEL_MODE_GREEN_SCALE 0x0020u
#define PIXEL_MODE_BLUE_SCALE 0x0040u
#define PIXEL_MODE_ALPHA_SCALE 0x0080u
#define PIXEL_MODE_DEPTH_SCALE 0x0100u
#define PIXEL_MODE_RED_BIAS 0x0200u
#define PIXEL_MODE_GREEN_BIAS 0x0400u
#define PIXEL_MODE_BLUE_BIAS 0x0800u
#define PIXEL_MODE_ALPHA_BIAS 0x1000u
#define PIXEL_MODE_DEPTH_BIAS 0x2000u
#define PIXEL_MODE_ZOOM_X 0x4000u
#define PIXEL_MODE_ZOOM_Y 0x8000u
// Map colour, the four colour scales and the four colour biases.
#define PIXEL_MODE_COLOR_OPERATIONS 0x1EF1u
#define PIXEL_MODE_ZOOM (PIXEL_MODE_ZOOM_X | PIXEL_MODE_ZOOM_Y)

// The mode word that `mode` calls for.
uint32_t PixelModeWord(const PixelModeState* mode);

// The nearest integer of a float parameter, halves away from zero, saturating at the integer
// range (NaN gives 0).
GLint PixelRoundToInt(GLfloat value);

// Sets one transfer parameter; returns GL_NO_ERROR, or GL_INVALID_ENUM for a pname that is not
// one. `isInteger` says which form the value came in (the float form rounds the integer
// parameters to the nearest, halves away from zero). *colourState is set when the parameter is
// one that converted list images depend on (map colour, index shift and offset, the colour
// scales and biases).
GLenum SetPixelTransfer(PixelModeState* mode, GLenum pname, GLfloat value, int isInteger, int* colourState);

// Map numbers 0-9 for GL_PIXEL_MAP_I_TO_I .. GL_PIXEL_MAP_A_TO_A, or -1.
int PixelMapNumber(GLenum map);
int PixelMapIsInteger(int number);
GLfloat PixelMapFloat(const PixelMap* map, GLint i);
GLint PixelMapInt(const PixelMap* map, GLint i);

// The three forms of glPixelMap (0 float, 1 unsigned int, 2 unsigned short).
enum PixelMapValues { PixelMapFloats = 0, PixelMapUints = 1, PixelMapUshorts = 2 };
// Replaces map `number` with `size` entries; returns GL_NO_ERROR, GL_INVALID_VALUE for a bad
// size, or GL_OUT_OF_MEMORY when the new array cannot be had (the map is then unchanged; the
// caller ends the command without recording it). The old array is freed.
GLenum StorePixelMap(PixelMap* map, int number, GLsizei size, int form, const void* values);
// Writes the map's entries in the given form (glGetPixelMap*): floats as they are or, for the
// integer maps, as floats of the integers; unsigned forms of float maps scaled to the type's
// range.
void ReadPixelMap(const PixelMap* map, int number, int form, void* values);
void FreePixelMaps(PixelMap* maps);

// One pixel through the transfer operations of OpenGL 1.1. `indexToRgba`: colour indexes become
// RGBA through the I_TO_R..A maps (RGBA mode, or a colour format read in colour-index mode).
void ApplyPixelTransfer(const PixelModeState* mode, const PixelMap* maps, uint32_t modeWord, int indexToRgba,
                        PixelRecord* record);

#endif
