// The OpenGL 1.1 state variables with their initial values in a context of pixel format 1 on
// a 320 x 240 window, for the query and the attribute-stack tests.
#ifndef QX4R_TESTS_ICD_QUERY_STATE_ROWS_H
#define QX4R_TESTS_ICD_QUERY_STATE_ROWS_H

#include <GL/gl.h>

#include <vector>

namespace state_rows {

// How the expected values of a row convert to the integer form.
enum Kind {
    B,  // boolean: 0 or 1
    // Enum values and bit masks belong here too. A mask of all ones is listed as 4294967295.0,
    // which a double holds exactly but a signed 32-bit GLint cannot, so a comparison has to settle
    // how that value is read.
    I,  // integer: as listed
    // Fractions vanish in this form: GL_POINT_SIZE_GRANULARITY, 0.125, becomes 0, while matrix
    // entries of 0 and 1 stay as they are.
    F,  // float: rounded to the nearest integer
    // Under OpenGL's linear mapping 1 becomes the largest positive integer, so a white component
    // reads 2147483647. The same value listed as F would be expected as 1.
    N   // colours, normals, depth ranges: [-1, 1] over the whole integer range
};

// One query and its expected answer. The length of values is the number of components expected
// back, from 1 for a flag to 16 for a matrix.
struct Row {
    GLenum name;
    Kind kind;
    // Doubles hold enums, unsigned 32-bit masks and float values in one type. A decimal such as
    // 0.2 differs slightly between float and double, so it has to be narrowed to float or compared
    // with a tolerance.
    std::vector<double> values;
};

// These set the last two values of GL_VIEWPORT and GL_SCISSOR_BOX, which OpenGL takes from the
// window when a context is first made current. They are doubles to match Row::values.
inline constexpr double kWidth = 320, kHeight = 240;

// Copied into the modelview, projection and texture rows. The identity equals its transpose, so
// the order of rows and columns does not matter here.
inline const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Builds the table in two steps: a literal list, then loops for the families whose enums run in
// sequence, which add 6 + 16 + 18 + 10 = 50 rows. Each call returns a fresh vector, so a test may
// change its copy without affecting another.
inline std::vector<Row> InitialRows()
{
    // In the last column braces around one number make a vector of one element: {4} is the single
    // value 4, not four zeros, because list initialisation prefers the initializer_list
    // constructor. Several rows hang together through the pixel format: GL_DOUBLEBUFFER is 1, so
    // the draw and read buffers start as GL_BACK, and GL_RGBA_MODE is 1 with GL_INDEX_BITS 0.
    std::vector<Row> rows = {
        // current values
        {GL_CURRENT_COLOR, N, {1, 1, 1, 1}},
        {GL_CURRENT_INDEX, F, {1}},
        {GL_CURRENT_TEXTURE_COORDS, F, {0, 0, 0, 1}},
        {GL_CURRENT_NORMAL, N, {0, 0, 1}},
        {GL_CURRENT_RASTER_POSITION, F, {0, 0, 0, 1}},
        {GL_CURRENT_RASTER_DISTANCE, F, {0}},
        {GL_CURRENT_RASTER_COLOR, N, {1, 1, 1, 1}},
        {GL_CURRENT_RASTER_INDEX, F, {1}},
        {GL_CURRENT_RASTER_TEXTURE_COORDS, F, {0, 0, 0, 1}},
        {GL_CURRENT_RASTER_POSITION_VALID, B, {1}},
        {GL_EDGE_FLAG, B, {1}},
        // vertex arrays
        {GL_VERTEX_ARRAY, B, {0}},
        {GL_VERTEX_ARRAY_SIZE, I, {4}},
        {GL_VERTEX_ARRAY_TYPE, I, {GL_FLOAT}},
        {GL_VERTEX_ARRAY_STRIDE, I, {0}},
        {GL_NORMAL_ARRAY, B, {0}},
        {GL_NORMAL_ARRAY_TYPE, I, {GL_FLOAT}},
        {GL_NORMAL_ARRAY_STRIDE, I, {0}},
        {GL_COLOR_ARRAY, B, {0}},
        {GL_COLOR_ARRAY_SIZE, I, {4}},
        {GL_COLOR_ARRAY_TYPE, I, {GL_FLOAT}},
        {GL_COLOR_ARRAY_STRIDE, I, {0}},
        {GL_INDEX_ARRAY, B, {0}},
        {GL_INDEX_ARRAY_TYPE, I, {GL_FLOAT}},
        {GL_INDEX_ARRAY_STRIDE, I, {0}},
        {GL_TEXTURE_COORD_ARRAY, B, {0}},
        {GL_TEXTURE_COORD_ARRAY_SIZE, I, {4}},
        {GL_TEXTURE_COORD_ARRAY_TYPE, I, {GL_FLOAT}},
        {GL_TEXTURE_COORD_ARRAY_STRIDE, I, {0}},
        {GL_EDGE_FLAG_ARRAY, B, {0}},
        {GL_EDGE_FLAG_ARRAY_STRIDE, I, {0}},
        // transformation
        {GL_MODELVIEW_MATRIX, F, kIdentity},
        {GL_PROJECTION_MATRIX, F, kIdentity},
        {GL_TEXTURE_MATRIX, F, kIdentity},
        {GL_VIEWPORT, I, {0, 0, kWidth, kHeight}},
        {GL_DEPTH_RANGE, N, {0, 1}},
        {GL_MODELVIEW_STACK_DEPTH, I, {1}},
        {GL_PROJECTION_STACK_DEPTH, I, {1}},
        {GL_TEXTURE_STACK_DEPTH, I, {1}},
        {GL_MATRIX_MODE, I, {GL_MODELVIEW}},
        {GL_NORMALIZE, B, {0}},
        // colouring
        {GL_FOG_COLOR, N, {0, 0, 0, 0}},
        {GL_FOG_INDEX, F, {0}},
        {GL_FOG_DENSITY, F, {1}},
        {GL_FOG_START, F, {0}},
        {GL_FOG_END, F, {1}},
        {GL_FOG_MODE, I, {GL_EXP}},
        {GL_FOG, B, {0}},
        {GL_SHADE_MODEL, I, {GL_SMOOTH}},
        // lighting
        {GL_LIGHTING, B, {0}},
        {GL_COLOR_MATERIAL, B, {0}},
        {GL_COLOR_MATERIAL_PARAMETER, I, {GL_AMBIENT_AND_DIFFUSE}},
        {GL_COLOR_MATERIAL_FACE, I, {GL_FRONT_AND_BACK}},
        {GL_LIGHT_MODEL_AMBIENT, N, {0.2, 0.2, 0.2, 1.0}},
        {GL_LIGHT_MODEL_LOCAL_VIEWER, B, {0}},
        {GL_LIGHT_MODEL_TWO_SIDE, B, {0}},
        // rasterisation
        {GL_POINT_SIZE, F, {1}},
        {GL_POINT_SMOOTH, B, {0}},
        {GL_LINE_WIDTH, F, {1}},
        {GL_LINE_SMOOTH, B, {0}},
        {GL_LINE_STIPPLE_PATTERN, I, {65535}},
        {GL_LINE_STIPPLE_REPEAT, I, {1}},
        {GL_LINE_STIPPLE, B, {0}},
        {GL_CULL_FACE, B, {0}},
        {GL_CULL_FACE_MODE, I, {GL_BACK}},
        {GL_FRONT_FACE, I, {GL_CCW}},
        {GL_POLYGON_SMOOTH, B, {0}},
        {GL_POLYGON_MODE, I, {GL_FILL, GL_FILL}},
        {GL_POLYGON_OFFSET_FACTOR, F, {0}},
        {GL_POLYGON_OFFSET_UNITS, F, {0}},
        {GL_POLYGON_OFFSET_POINT, B, {0}},
        {GL_POLYGON_OFFSET_LINE, B, {0}},
        {GL_POLYGON_OFFSET_FILL, B, {0}},
        {GL_POLYGON_STIPPLE, B, {0}},
        // texturing
        {GL_TEXTURE_1D, B, {0}},
        {GL_TEXTURE_2D, B, {0}},
        {GL_TEXTURE_BINDING_1D, I, {0}},
        {GL_TEXTURE_BINDING_2D, I, {0}},
        {GL_TEXTURE_GEN_S, B, {0}},
        {GL_TEXTURE_GEN_T, B, {0}},
        {GL_TEXTURE_GEN_R, B, {0}},
        {GL_TEXTURE_GEN_Q, B, {0}},
        // pixel operations
        {GL_SCISSOR_TEST, B, {0}},
        {GL_SCISSOR_BOX, I, {0, 0, kWidth, kHeight}},
        {GL_ALPHA_TEST, B, {0}},
        {GL_ALPHA_TEST_FUNC, I, {GL_ALWAYS}},
        {GL_ALPHA_TEST_REF, F, {0}},
        {GL_STENCIL_TEST, B, {0}},
        {GL_STENCIL_FUNC, I, {GL_ALWAYS}},
        {GL_STENCIL_VALUE_MASK, I, {4294967295.0}},
        {GL_STENCIL_REF, I, {0}},
        {GL_STENCIL_FAIL, I, {GL_KEEP}},
        {GL_STENCIL_PASS_DEPTH_FAIL, I, {GL_KEEP}},
        {GL_STENCIL_PASS_DEPTH_PASS, I, {GL_KEEP}},
        {GL_DEPTH_TEST, B, {0}},
        {GL_DEPTH_FUNC, I, {GL_LESS}},
        {GL_BLEND, B, {0}},
        {GL_BLEND_SRC, I, {GL_ONE}},
        {GL_BLEND_DST, I, {GL_ZERO}},
        {GL_DITHER, B, {1}},
        {GL_INDEX_LOGIC_OP, B, {0}},
        {GL_COLOR_LOGIC_OP, B, {0}},
        {GL_LOGIC_OP_MODE, I, {GL_COPY}},
        // frame buffer control
        {GL_DRAW_BUFFER, I, {GL_BACK}},
        {GL_INDEX_WRITEMASK, I, {4294967295.0}},
        {GL_COLOR_WRITEMASK, B, {1, 1, 1, 1}},
        {GL_DEPTH_WRITEMASK, B, {1}},
        {GL_STENCIL_WRITEMASK, I, {255}},
        {GL_COLOR_CLEAR_VALUE, N, {0, 0, 0, 0}},
        {GL_INDEX_CLEAR_VALUE, F, {0}},
        {GL_DEPTH_CLEAR_VALUE, N, {1}},
        {GL_STENCIL_CLEAR_VALUE, I, {0}},
        {GL_ACCUM_CLEAR_VALUE, N, {0, 0, 0, 0}},
        // pixels
        {GL_UNPACK_SWAP_BYTES, B, {0}},
        {GL_UNPACK_LSB_FIRST, B, {0}},
        {GL_UNPACK_ROW_LENGTH, I, {0}},
        {GL_UNPACK_SKIP_ROWS, I, {0}},
        {GL_UNPACK_SKIP_PIXELS, I, {0}},
        {GL_UNPACK_ALIGNMENT, I, {4}},
        {GL_PACK_SWAP_BYTES, B, {0}},
        {GL_PACK_LSB_FIRST, B, {0}},
        {GL_PACK_ROW_LENGTH, I, {0}},
        {GL_PACK_SKIP_ROWS, I, {0}},
        {GL_PACK_SKIP_PIXELS, I, {0}},
        {GL_PACK_ALIGNMENT, I, {4}},
        {GL_MAP_COLOR, B, {0}},
        {GL_MAP_STENCIL, B, {0}},
        {GL_INDEX_SHIFT, I, {0}},
        {GL_INDEX_OFFSET, I, {0}},
        {GL_RED_SCALE, F, {1}},
        {GL_RED_BIAS, F, {0}},
        {GL_GREEN_SCALE, F, {1}},
        {GL_GREEN_BIAS, F, {0}},
        {GL_BLUE_SCALE, F, {1}},
        {GL_BLUE_BIAS, F, {0}},
        {GL_ALPHA_SCALE, F, {1}},
        {GL_ALPHA_BIAS, F, {0}},
        {GL_DEPTH_SCALE, F, {1}},
        {GL_DEPTH_BIAS, F, {0}},
        {GL_ZOOM_X, F, {1}},
        {GL_ZOOM_Y, F, {1}},
        {GL_READ_BUFFER, I, {GL_BACK}},
        // evaluators
        {GL_AUTO_NORMAL, B, {0}},
        {GL_MAP1_GRID_DOMAIN, F, {0, 1}},
        {GL_MAP2_GRID_DOMAIN, F, {0, 1, 0, 1}},
        {GL_MAP1_GRID_SEGMENTS, I, {1}},
        {GL_MAP2_GRID_SEGMENTS, I, {1, 1}},
        // hints
        {GL_PERSPECTIVE_CORRECTION_HINT, I, {GL_DONT_CARE}},
        {GL_POINT_SMOOTH_HINT, I, {GL_DONT_CARE}},
        {GL_LINE_SMOOTH_HINT, I, {GL_DONT_CARE}},
        {GL_POLYGON_SMOOTH_HINT, I, {GL_DONT_CARE}},
        {GL_FOG_HINT, I, {GL_DONT_CARE}},
        // implementation limits
        {GL_MAX_LIGHTS, I, {16}},
        {GL_MAX_CLIP_PLANES, I, {6}},
        {GL_MAX_TEXTURE_SIZE, I, {512}},
        {GL_MAX_PIXEL_MAP_TABLE, I, {65536}},
        {GL_MAX_ATTRIB_STACK_DEPTH, I, {16}},
        {GL_MAX_CLIENT_ATTRIB_STACK_DEPTH, I, {16}},
        {GL_MAX_MODELVIEW_STACK_DEPTH, I, {32}},
        {GL_MAX_PROJECTION_STACK_DEPTH, I, {10}},
        {GL_MAX_TEXTURE_STACK_DEPTH, I, {10}},
        {GL_MAX_NAME_STACK_DEPTH, I, {128}},
        {GL_MAX_LIST_NESTING, I, {64}},
        {GL_MAX_EVAL_ORDER, I, {30}},
        {GL_MAX_VIEWPORT_DIMS, I, {2048, 2048}},
        {GL_SUBPIXEL_BITS, I, {3}},
        {GL_POINT_SIZE_RANGE, F, {0.5, 10.0}},
        {GL_POINT_SIZE_GRANULARITY, F, {0.125}},
        {GL_LINE_WIDTH_RANGE, F, {0.5, 1.0}},
        {GL_LINE_WIDTH_GRANULARITY, F, {0.125}},
        {GL_STEREO, B, {0}},
        {GL_RGBA_MODE, B, {1}},
        {GL_INDEX_MODE, B, {0}},
        {GL_DOUBLEBUFFER, B, {1}},
        {GL_INDEX_BITS, I, {0}},
        // miscellaneous
        {GL_LIST_BASE, I, {0}},
        {GL_LIST_INDEX, I, {0}},
        {GL_LIST_MODE, I, {0}},
        {GL_ATTRIB_STACK_DEPTH, I, {0}},
        {GL_CLIENT_ATTRIB_STACK_DEPTH, I, {0}},
        {GL_NAME_STACK_DEPTH, I, {0}},
        {GL_RENDER_MODE, I, {GL_RENDER}},
        {GL_FEEDBACK_BUFFER_SIZE, I, {0}},
        {GL_FEEDBACK_BUFFER_TYPE, I, {GL_2D}},
        {GL_SELECTION_BUFFER_SIZE, I, {0}},
    };
    // The count equals the GL_MAX_CLIP_PLANES row above, so the two change together. The cast is
    // needed because the sum is an int known only at run time, and braces refuse to narrow it to
    // the unsigned GLenum.
    for (int i = 0; i < 6; ++i) rows.push_back({(GLenum)(GL_CLIP_PLANE0 + i), B, {0}});
    // Sixteen lights, as in the GL_MAX_LIGHTS row. OpenGL defines light i as GL_LIGHT0 + i, so
    // lights beyond the named GL_LIGHT7 are reached by adding.
    for (int i = 0; i < 16; ++i) rows.push_back({(GLenum)(GL_LIGHT0 + i), B, {0}});
    // The nine evaluator targets follow one another from GL_MAP1_COLOR_4 to GL_MAP1_VERTEX_4, and
    // the two-dimensional ones run in the same order. Step i = 1, for instance, adds GL_MAP1_INDEX
    // and GL_MAP2_INDEX.
    for (int i = 0; i < 9; ++i) {
        rows.push_back({(GLenum)(GL_MAP1_COLOR_4 + i), B, {0}});
        rows.push_back({(GLenum)(GL_MAP2_COLOR_4 + i), B, {0}});
    }
    // Ten size queries in sequence, up to GL_PIXEL_MAP_A_TO_A_SIZE. A pixel map starts with one
    // entry, hence 1 and not 0.
    for (int i = 0; i < 10; ++i) rows.push_back({(GLenum)(GL_PIXEL_MAP_I_TO_I_SIZE + i), I, {1}});
    return rows;
}

// Takes the names from InitialRows, so a row added there appears here as well. The order is the
// same: element i names row i of that table.
inline std::vector<GLenum> AllStateNames()
{
    std::vector<GLenum> names;
    // The loop keeps the temporary vector alive until it ends, so the reference to each row stays
    // valid.
    for (const Row& row : InitialRows()) names.push_back(row.name);
    return names;
}

}  // namespace state_rows

#endif
