// OpenGL 1.1 programs the tool, the tests and the benchmarks render. Each one is written as an
// application would write it: it is called with a context current on a window of the given
// size and draws one frame with plain GL calls.
#ifndef QX4R_SCENES_SCENES_H
#define QX4R_SCENES_SCENES_H

#include <cstddef>

namespace scenes {

struct Scene {
    const char* name;
    const char* description;
    void (*draw)(int width, int height);
};

// All scenes, in the order `qx4r scenes` lists them.
const Scene* All(std::size_t* count);
const Scene* Find(const char* name);
const char* DefaultName();

}  // namespace scenes

#endif
