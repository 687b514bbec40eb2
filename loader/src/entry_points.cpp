// The 336 OpenGL 1.1 entry points. Each one is a single indirect call through the calling
// thread's copy of the dispatch table; the copy is what the client driver handed out at
// make-current or through SetProcTable since. A thread without a current context calls
// procedures that do nothing and return zero.
#include "loader_internal.h"
#include "qx4r_dispatch.h"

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

}  // namespace

// The table the thread's entry points call through (qx4r_dispatch.h): the thread's own copy of
// the driver's table while a context is current, the do-nothing table otherwise. Only this
// pointer is on the entry points' path. It is constant-initialised, so no per-thread constructor
// runs; the copy itself lives on the heap to keep the static TLS block small.
extern "C" {
__thread const GLDISPATCHTABLE* QxLoaderThreadTable __attribute__((tls_model("initial-exec"))) = &kNoopTable;
}

namespace {

struct OwnTable {
    GLDISPATCHTABLE* table = nullptr;
    ~OwnTable() {
        // Anything the ending thread still calls finds nothing to do.
        QxLoaderThreadTable = &kNoopTable;
        delete table;
    }
};
thread_local OwnTable ownTable;

}  // namespace

namespace qxloader {

const GLDISPATCHTABLE& NoopTable() {
    return kNoopTable;
}

void InstallThreadTable(const GLDISPATCHTABLE& table) {
    if (ownTable.table == nullptr) ownTable.table = new GLDISPATCHTABLE;
    std::memcpy(ownTable.table, &table, sizeof *ownTable.table);
    QxLoaderThreadTable = ownTable.table;
}

void ResetThreadTable() {
    QxLoaderThreadTable = &kNoopTable;
}

void FlushThroughThreadTable() {
    QxLoaderThreadTable->Flush();
}

}  // namespace qxloader

extern "C" {
#define GL_ENTRY(index, slot, ret, name, params, args) \
    ret APIENTRY gl##name params {                     \
        return QX4R_GL_JUMP(name, args);                \
    }
#include "gl_api.inc"
#undef GL_ENTRY
}
