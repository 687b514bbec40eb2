// Pieces shared by the subsystems of the platform library: the kernel handle table, the
// last-error slot, low-memory mappings and small text helpers. Not part of any interface.
#ifndef QX4R_PLATFORM_INTERNAL_H
#define QX4R_PLATFORM_INTERNAL_H

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

namespace qx4r_platform_detail {

// ---- kernel objects -------------------------------------------------------------------------
enum class ObjectKind { Process, Thread, File, FileMapping };

struct KernelObject {
    explicit KernelObject(ObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    const ObjectKind kind;
};

// The pseudo-handles of GetCurrentProcess and GetCurrentThread. The process one has the value of
// INVALID_HANDLE_VALUE, as on Windows.
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

// Handle values are never reused, so a stale handle always fails instead of reaching a newer
// object.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    if (!object || object->kind != kind) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Sets the calling thread's last error (same as SetLastError, callable from C++ code).
void SetError(DWORD code);

// Reads an environment variable under the environment lock; empty optional-like result when
// missing (`found` false).
std::string GetEnvironment(const char* name, bool* found);

// ---- memory -----------------------------------------------------------------------------------
// Anonymous or file-backed mappings placed below 4 GB; null on failure. `bytes` is rounded to
// pages by the kernel.
void* MapLow(std::size_t bytes, int protection, int flags, int fd, long long offset);
std::size_t PageSize();

// ---- text -------------------------------------------------------------------------------------
std::string AsciiLower(const std::string& text);
bool EqualsNoCase(const std::string& a, const std::string& b);

// The errno of a failed file operation as a Win32 error code.
DWORD ErrorFromErrno(int error);

}  // namespace qx4r_platform_detail

#endif
