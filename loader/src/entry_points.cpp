// The 336 OpenGL 1.1 entry points. Each one is a single indirect call through the calling
// thread's copy of the dispatch table; the copy is what the client driver handed out at
// make-current or through SetProcTable since. A thread without a current context calls
// procedures that do nothing and return zero.
#include "loader_internal.h"

#include <cstring>

namespace {

template <class T>
inline T Zero() {
    return T();
}

template <class... T>
inline void Ignore(T&&...) {}

#define GL_ENTRY(index, slot, ret, name, params, args) \
    ret APIENTRY Noop##name params {                   \
        Ignore args;                                   \
        return Zero<ret>();                            \
    }
#include "gl_api.inc"
#undef GL_ENTRY

constexpr GLDISPATCHTABLE kNoopTable = {
#define GL_ENTRY(index, slot, ret, name, params, args) &Noop##name,
#include "gl_api.inc"
#undef GL_ENTRY
};

// The thread's table. It is constant-initialised (no per-thread constructor to run), and the
// loader library is linked into the program rather than opened later, so the initial-exec model
// lets every entry point reach it with one thread-pointer-relative load.
__attribute__((tls_model("initial-exec"))) thread_local GLDISPATCHTABLE threadTable = kNoopTable;

}  // namespace

namespace qxloader {

const GLDISPATCHTABLE& NoopTable() {
    return kNoopTable;
}

void InstallThreadTable(const GLDISPATCHTABLE& table) {
    std::memcpy(&threadTable, &table, sizeof threadTable);
}

void ResetThreadTable() {
    threadTable = kNoopTable;
}

void FlushThroughThreadTable() {
    threadTable.Flush();
}

}  // namespace qxloader

extern "C" {
#define GL_ENTRY(index, slot, ret, name, params, args) \
    ret APIENTRY gl##name params {                     \
        return threadTable.name args;                  \
    }
#include "gl_api.inc"
#undef GL_ENTRY
}
