// Finding, loading and unloading the client driver, the way the system's OpenGL loader does it:
// the display driver names its OpenGL driver through the OPENGL_GETINFO escape, the registry's
// OpenGL driver registration maps that name onto a module, and the module is opened, checked and
// initialised. Every DllInitialize call is made under one loader lock, as the system's loader
// serialises DLL entry points.
#include "loader_internal.h"
#include "qx4r_loader.h"
#include "registry_names.h"

#include <standin/standin.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qxloader {
namespace {

// Leaked on purpose: thread notifications and thread exits may still reach them while the
// program's static objects are being destroyed.
std::mutex& LoaderLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
// Separate from the loader lock so that it can be held while the platform registers or removes the
// notification. It guards only notificationRegistered.
std::mutex& NotificationLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Stored only with the loader lock held, but read without it on the fast paths. The release store
// pairs with the acquire loads, so a thread that sees the pointer also sees every procedure field
// filled in.
std::atomic<const Driver*> loadedDriver{nullptr};
// Goes up on every load and again on every unload, so no two loads share a value: 0 at start, 1
// after the first load, 2 after its unload, 3 after the next load.
std::atomic<unsigned> loadGeneration{0};
bool notificationRegistered = false;  // under NotificationLock

// One text per thread, so a failure on one thread never replaces the reason another is about to
// read.
thread_local std::string lastFailure;

// Only for messages. The key is joined by literal concatenation, so QX4R_OPENGL_DRIVERS_KEY has to
// stay a string literal.
const char* const kDriversKeyText = "HKEY_LOCAL_MACHINE\\" QX4R_OPENGL_DRIVERS_KEY;

// Threads made with CreateThread tell the driver that they start and end.
void ThreadNotification(DWORD reason, void*) {
    // The thread's context is let go before the driver hears of the detach below, and before the
    // loader lock is taken.
    if (reason == DLL_THREAD_DETACH) ReleaseEndingThreadContext();
    std::lock_guard<std::mutex> hold(LoaderLock());
    // Read under the lock that QxLoaderUnload holds until the module is closed, so a driver found
    // here stays mapped for the whole call below.
    const Driver* driver = loadedDriver.load(std::memory_order_acquire);
    if (driver == nullptr) return;
    // Only thread reasons are passed on; the process attach and detach are sent by OpenDriver and
    // QxLoaderUnload.
    if (reason != DLL_THREAD_ATTACH && reason != DLL_THREAD_DETACH) return;
    driver->DllInitialize(static_cast<HINSTANCE>(driver->module), reason, nullptr);
}

// Registration happens outside the loader lock: the platform may hold its own lock while it
// delivers a notification, and the notification takes the loader lock.
void RegisterNotification() {
    std::lock_guard<std::mutex> hold(NotificationLock());
    // The driver is looked up again because the loader lock was dropped after loading: an unload
    // may have come in between, and then there is nobody to notify. The flag keeps several loading
    // threads from registering twice.
    if (notificationRegistered || loadedDriver.load(std::memory_order_acquire) == nullptr) return;
    standin::RegisterThreadNotification(&ThreadNotification, nullptr);
    notificationRegistered = true;
}

// Clearing the flag lets the next successful load register again; without a registration the call
// does nothing.
void UnregisterNotification() {
    std::lock_guard<std::mutex> hold(NotificationLock());
    if (!notificationRegistered) return;
    standin::UnregisterThreadNotification(&ThreadNotification, nullptr);
    notificationRegistered = false;
}

// UTF-16 from the display driver to UTF-8, up to the terminator or the end of the field.
std::string DriverNameText(const OPENGL_INFO_DRVNAME& info) {
    std::string text;
    // Counted in UTF-16 units, not bytes. It bounds the loop, so a name that fills the field
    // without a terminator is still read correctly.
    const size_t count = sizeof info.awch / sizeof info.awch[0];
    for (size_t i = 0; i < count && info.awch[i] != 0; ++i) {
        unsigned code = info.awch[i];
        // A high surrogate counts as a pair only if a low one follows inside the field; the bound
        // is tested before the next unit is read. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && info.awch[i + 1] >= 0xDC00 &&
            info.awch[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (info.awch[i + 1] - 0xDC00);
            // The low surrogate has been used up; without this step it would be read again as an
            // unpaired one.
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;  // an unpaired surrogate
        }
        // The code point's size picks one to four bytes, the lead byte carrying the top bits and
        // each later byte six more. 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// Asks in two steps: first whether the escape is supported at all, then for the name itself, so
// that the two failures get different reasons. `name` is written only after both succeed.
bool QueryDriverName(HDC hdc, std::string* name) {
    DWORD escape = OPENGL_GETINFO;
    // Cleared so that the ERROR_INVALID_HANDLE test below sees only what this ExtEscape call set,
    // not an error left from earlier.
    SetLastError(ERROR_SUCCESS);
    int answer = ExtEscape(hdc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0,
                           nullptr);
    if (answer <= 0) {
        if (GetLastError() == ERROR_INVALID_HANDLE) {
            Fail(ERROR_INVALID_HANDLE, "the handle given is not a device context");
        } else {
            Fail(ERROR_NOT_SUPPORTED,
                 "the display driver does not support the OPENGL_GETINFO escape, so it names no "
                 "OpenGL driver");
        }
        return false;
    }
    OPENGL_INFO_INPUT input = {OPENGL_GETINFO_DRVNAME};
    OPENGL_INFO_DRVNAME info;
    // With the field zeroed, a driver that answers without writing a name yields an empty string,
    // which is refused below.
    std::memset(&info, 0, sizeof info);
    answer = ExtEscape(hdc, OPENGL_GETINFO, sizeof input, reinterpret_cast<LPCSTR>(&input),
                       sizeof info, reinterpret_cast<LPSTR>(&info));
    if (answer <= 0) {
        Fail(ERROR_NOT_SUPPORTED,
             "the display driver did not answer the OPENGL_GETINFO escape for its driver name");
        return false;
    }
    *name = DriverNameText(info);
    if (name->empty()) {
        Fail(ERROR_INVALID_DATA, "the display driver gave an empty OpenGL driver name");
        return false;
    }
    return true;
}

bool QueryModuleName(const std::string& driverName, std::string* module) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_DRIVERS_KEY, 0, KEY_QUERY_VALUE, &key);
    if (status != ERROR_SUCCESS) {
        // Registry functions return their error code instead of setting the last error, so the
        // status itself is passed to Fail.
        Fail(static_cast<DWORD>(status),
             std::string("no OpenGL driver is registered: the key ") + kDriversKeyText +
                 " cannot be opened");
        return false;
    }
    char text[1024];
    DWORD type = REG_NONE;
    // One byte is held back for the terminator added below, so at most 1023 bytes of registry data
    // fit; longer data comes back as ERROR_MORE_DATA.
    DWORD size = sizeof text - 1;
    status = RegQueryValueExA(key, driverName.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text),
                              &size);
    // Closed before any status is examined, so none of the error returns below has to do it.
    RegCloseKey(key);
    const std::string where = "the OpenGL driver \"" + driverName + "\" under " + kDriversKeyText;
    if (status == ERROR_FILE_NOT_FOUND) {
        Fail(ERROR_FILE_NOT_FOUND, "no module is registered for " + where);
        return false;
    }
    if (status == ERROR_MORE_DATA) {
        Fail(ERROR_INVALID_DATA, "the registered module name of " + where + " is too long");
        return false;
    }
    if (status != ERROR_SUCCESS) {
        Fail(static_cast<DWORD>(status), "the registration of " + where + " cannot be read");
        return false;
    }
    if (type != REG_SZ) {
        Fail(ERROR_INVALID_DATA, "the registration of " + where + " is not a REG_SZ value");
        return false;
    }
    // A REG_SZ value may be stored without its terminator. Three bytes "abc" give size 3, and the
    // zero goes to text[3].
    text[size < sizeof text ? size : sizeof text - 1] = '\0';
    *module = text;
    if (module->empty()) {
        Fail(ERROR_INVALID_DATA, "the registration of " + where + " names no module");
        return false;
    }
    return true;
}

// The folder this library was loaded from: the client driver sits beside it by default.
std::string LoaderFolder() {
    Dl_info info;
    // Any function of this library would serve: dladdr maps its address back to the file it was
    // loaded from. When that fails, or the path has no slash, the current folder is used.
    if (dladdr(reinterpret_cast<void*>(&QxLoaderDriverLoaded), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For a library directly in the root the cut below would give an empty string, and ModulePath
    // needs a non-empty folder.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A registered name containing a slash is a path and is used exactly as it stands, without a
// suffix. A bare name gets a folder and ".so": "abc" with QX4R_DRIVER_DIR set to "/opt/gl" becomes
// "/opt/gl/abc.so".
std::string ModulePath(const std::string& module) {
    if (module.find('/') != std::string::npos) return module;
    const char* dir = std::getenv("QX4R_DRIVER_DIR");
    // An empty variable counts as unset, which also keeps back() below from being called on an
    // empty string.
    std::string folder = (dir != nullptr && *dir != '\0') ? std::string(dir) : LoaderFolder();
    if (folder.back() != '/') folder += '/';
    return folder + module + ".so";
}

template <class Procedure>
bool Resolve(void* module, const char* name, Procedure* procedure) {
    // The field is written even when the symbol is absent, so an optional export that a driver
    // lacks is null, and callers can test for it.
    void* address = dlsym(module, name);
    *procedure = reinterpret_cast<Procedure>(address);
    return address != nullptr;
}

// Opens and checks the module; null (with the reason recorded) when the driver is refused.
Driver* OpenDriver(const std::string& path) {
    // Discards any older error text, so that the dlerror call after a failed dlopen reports that
    // failure.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here, where the driver can be refused, and not at
    // some later call. RTLD_LOCAL keeps the driver's symbols from resolving references in
    // libraries loaded afterwards.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* why = dlerror();
        Fail(ERROR_MOD_NOT_FOUND, "cannot load the OpenGL driver module " + path + ": " +
                                      (why != nullptr ? why : "unknown reason"));
        return nullptr;
    }
    auto* driver = new Driver;
    driver->module = module;
    driver->path = path;

    struct Export {
        const char* name;
        bool present;
        bool required;
    };
    // Building this array does the lookups: each Resolve call fills its Driver field as a side
    // effect, and the array keeps only what the check and its message need.
    const Export exports[] = {
        {"DllInitialize", Resolve(module, "DllInitialize", &driver->DllInitialize), true},
        {"DrvValidateVersion", Resolve(module, "DrvValidateVersion", &driver->DrvValidateVersion), true},
        {"DrvSetContext", Resolve(module, "DrvSetContext", &driver->DrvSetContext), true},
        {"DrvReleaseContext", Resolve(module, "DrvReleaseContext", &driver->DrvReleaseContext), true},
        {"DrvDeleteContext", Resolve(module, "DrvDeleteContext", &driver->DrvDeleteContext), true},
        {"DrvCreateContext", Resolve(module, "DrvCreateContext", &driver->DrvCreateContext), false},
        {"DrvCreateLayerContext", Resolve(module, "DrvCreateLayerContext", &driver->DrvCreateLayerContext),
         false},
        {"DrvShareLists", Resolve(module, "DrvShareLists", &driver->DrvShareLists), false},
        {"DrvCopyContext", Resolve(module, "DrvCopyContext", &driver->DrvCopyContext), false},
        {"DrvSetCallbackProcs", Resolve(module, "DrvSetCallbackProcs", &driver->DrvSetCallbackProcs), false},
        {"DrvGetProcAddress", Resolve(module, "DrvGetProcAddress", &driver->DrvGetProcAddress), false},
        {"DrvDescribeLayerPlane", Resolve(module, "DrvDescribeLayerPlane", &driver->DrvDescribeLayerPlane),
         false},
        {"DrvGetLayerPaletteEntries",
         Resolve(module, "DrvGetLayerPaletteEntries", &driver->DrvGetLayerPaletteEntries), false},
        {"DrvSetLayerPaletteEntries",
         Resolve(module, "DrvSetLayerPaletteEntries", &driver->DrvSetLayerPaletteEntries), false},
        {"DrvRealizeLayerPalette", Resolve(module, "DrvRealizeLayerPalette", &driver->DrvRealizeLayerPalette),
         false},
        {"DrvSwapLayerBuffers", Resolve(module, "DrvSwapLayerBuffers", &driver->DrvSwapLayerBuffers), false},
        {"DrvDescribePixelFormat", Resolve(module, "DrvDescribePixelFormat", &driver->DrvDescribePixelFormat),
         false},
        {"DrvSetPixelFormat", Resolve(module, "DrvSetPixelFormat", &driver->DrvSetPixelFormat), false},
        {"DrvSwapBuffers", Resolve(module, "DrvSwapBuffers", &driver->DrvSwapBuffers), false},
    };
    std::string missing;
    for (const Export& entry : exports) {
        if (entry.required && !entry.present) {
            missing = entry.name;
            break;
        }
    }
    // Neither creation entry is marked required because either one is enough; only a driver with
    // none is refused.
    if (missing.empty() && driver->DrvCreateContext == nullptr && driver->DrvCreateLayerContext == nullptr)
        missing = "DrvCreateContext or DrvCreateLayerContext";
    if (!missing.empty()) {
        Fail(ERROR_PROC_NOT_FOUND, "the OpenGL driver " + path + " does not export " + missing);
        // DllInitialize has not run yet, so the module is closed without a process detach.
        dlclose(module);
        delete driver;
        return nullptr;
    }

    // As when the system opens a DLL, the entry point runs for the process before anything else
    // of the module is called: the driver's other exports may depend on what it sets up.
    if (!driver->DllInitialize(static_cast<HINSTANCE>(module), DLL_PROCESS_ATTACH, nullptr)) {
        Fail(ERROR_DLL_INIT_FAILED, "the OpenGL driver " + path +
                                        " failed to initialise (DllInitialize for the process "
                                        "returned FALSE)");
        // A failed process attach is not followed by a detach, the same rule the system applies to
        // DLLs.
        dlclose(module);
        delete driver;
        return nullptr;
    }
    if (!driver->DrvValidateVersion(2)) {
        Fail(ERROR_REVISION_MISMATCH, "the OpenGL driver " + path +
                                          " does not support version 2 of the driver interface "
                                          "(DrvValidateVersion returned FALSE)");
        // The attach succeeded this time, so the driver is given its process detach before its
        // code is unmapped.
        driver->DllInitialize(static_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
        dlclose(module);
        delete driver;
        return nullptr;
    }
    return driver;
}

}  // namespace

void Fail(DWORD code, const std::string& text) {
    lastFailure = text;
    // Set last, after the string copy, whose allocation could otherwise disturb the thread's last
    // error.
    SetLastError(code);
}

const Driver* LoadedDriver() {
    return loadedDriver.load(std::memory_order_acquire);
}

unsigned LoadGeneration() {
    return loadGeneration.load(std::memory_order_acquire);
}

const Driver* EnsureDriver(HDC hdc) {
    // Once a driver is loaded `hdc` is not looked at: one driver serves every device context until
    // it is unloaded.
    if (const Driver* driver = LoadedDriver()) return driver;
    const Driver* result = nullptr;
    {
        std::lock_guard<std::mutex> hold(LoaderLock());
        // Checked again under the lock, as another thread may have finished loading while this one
        // waited.
        result = loadedDriver.load(std::memory_order_acquire);
        if (result == nullptr) {
            std::string name;
            std::string module;
            // Each step records its own reason, and the registry is not asked unless the name was
            // found. Nothing is stored on failure, so the next call starts afresh.
            if (!QueryDriverName(hdc, &name) || !QueryModuleName(name, &module)) return nullptr;
            Driver* driver = OpenDriver(ModulePath(module));
            if (driver == nullptr) return nullptr;
            // Raised before the pointer is published, so a thread that sees the new driver also
            // sees its generation.
            loadGeneration.fetch_add(1, std::memory_order_acq_rel);
            loadedDriver.store(driver, std::memory_order_release);
            result = driver;
        }
    }
    // Called after the inner block has ended and released the loader lock, which the notification
    // itself takes.
    RegisterNotification();
    return result;
}

}  // namespace qxloader

using namespace qxloader;

extern "C" const char* QxLoaderLastFailure(void) {
    return lastFailure.c_str();
}

extern "C" BOOL QxLoaderDriverLoaded(void) {
    return LoadedDriver() != nullptr ? TRUE : FALSE;
}

extern "C" void QxLoaderUnload(void) {
    // Done before the loader lock is taken, for the same lock order as registration.
    UnregisterNotification();
    std::lock_guard<std::mutex> hold(LoaderLock());
    const Driver* driver = loadedDriver.load(std::memory_order_acquire);
    if (driver == nullptr) return;
    // The driver's process detach also detaches the calling thread; other threads' records are
    // the driver's to forget.
    driver->DllInitialize(static_cast<HINSTANCE>(driver->module), DLL_PROCESS_DETACH, nullptr);
    // From here on LoadedDriver gives null, and the contexts are forgotten before the module's
    // code goes away.
    loadedDriver.store(nullptr, std::memory_order_release);
    loadGeneration.fetch_add(1, std::memory_order_acq_rel);
    ForgetAllContexts();
    // The handle is read from the record, so the record is deleted last.
    dlclose(driver->module);
    delete driver;
}
