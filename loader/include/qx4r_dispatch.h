// The calling thread's dispatch table, as the loader's 336 entry points jump through it. Another
// library that exports the same entry points for its programs (the GLX front) jumps through the
// very same table, so that a thread's entry points agree whichever library a program reached
// them through, and whatever the client driver installs at make-current or with SetProcTable
// takes effect for both.
#ifndef QX4R_LOADER_DISPATCH_H
#define QX4R_LOADER_DISPATCH_H

#include "icd_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

// Never null: the do-nothing table while no context is current on the thread. Initial-exec, so
// an entry point reaches it with one thread-pointer-relative load; the variable is all the
// loader keeps in static TLS, which a program that opens the library later must have room for.
extern __thread const GLDISPATCHTABLE* QxLoaderThreadTable __attribute__((tls_model("initial-exec")));

#ifdef __cplusplus
}
#endif

// The body of one entry point: a single indirect call through the thread's table.
#define QX4R_GL_JUMP(name, args) (QxLoaderThreadTable->name args)

#endif
