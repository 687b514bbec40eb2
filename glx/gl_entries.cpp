// The 336 OpenGL 1.1 entry points of libGL.so.1. Each one is the loader's own jump through the
// calling thread's dispatch table, made from the same entry-point list; glViewport, glFlush and
// glFinish also keep the X window in step with the board.
#include "glx/entry_hooks.h"

#include <cstring>

#include "qx4r_dispatch.h"

namespace {

enum class Hook { None, Viewport, Flush };

constexpr bool SameName(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr Hook HookOf(const char* name)
{
    if (SameName(name, "Viewport")) {
        return Hook::Viewport;
    }
    if (SameName(name, "Flush") || SameName(name, "Finish")) {
        return Hook::Flush;
    }
    return Hook::None;
}

template <class T>
inline T Zero()
{
    return T();
}

}  // namespace

extern "C" {
#define GL_ENTRY(index, slot, ret, name, params, args)  \
    ret APIENTRY gl##name params                        \
    {                                                   \
        constexpr Hook hook = HookOf(#name);            \
        if constexpr (hook == Hook::None) {             \
            return QX4R_GL_JUMP(name, args);            \
        } else if constexpr (hook == Hook::Viewport) {  \
            qxglx::BeforeViewport();                    \
            return QX4R_GL_JUMP(name, args);            \
        } else {                                        \
            QX4R_GL_JUMP(name, args);                   \
            qxglx::AfterFlush();                        \
            return Zero<ret>();                         \
        }                                               \
    }
#include "gl_api.inc"
#undef GL_ENTRY
}

namespace qxglx {
namespace {

struct NamedEntry {
    const char* name;
    EntryAddress address;
};

const NamedEntry kEntries[] = {
#define GL_ENTRY(index, slot, ret, name, params, args) {"gl" #name, reinterpret_cast<EntryAddress>(&gl##name)},
#include "gl_api.inc"
#undef GL_ENTRY
};

}  // namespace

EntryAddress FindGlEntry(const char* name)
{
    for (const NamedEntry& entry : kEntries) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.address;
        }
    }
    return nullptr;
}

}  // namespace qxglx
