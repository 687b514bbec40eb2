// What the control panel asks of the system: file versions, the registry editor, the store
// clearing's question, and the restart.
#include <string.h>

#include "cpanel/win32/module.h"

// Answers the version display's questions through the SystemVersionSources table, and carries out
// the page's maintenance actions and the restart directly. The table's procedures return nonzero
// for success, and those that fetch a path also fail when it doesn't fit in `out`.
static int WindowsDirectory(void* context, char* out, size_t size)
{
    (void)context;
    UINT length = GetWindowsDirectoryA(out, (UINT)size);
    // On success the length leaves out the terminator; for a short buffer it is the size needed. A
    // 10-character path with size 11 gives 10 and passes; with size 10 it gives 11 and fails.
    return length > 0 && length < size;
}

static int SystemDirectory(void* context, char* out, size_t size)
{
    (void)context;
    UINT length = GetSystemDirectoryA(out, (UINT)size);
    return length > 0 && length < size;
}

static int Expand(void* context, const char* text, char* out, size_t size)
{
    (void)context;
    DWORD length = ExpandEnvironmentStringsA(text, out, (DWORD)size);
    // This length includes the terminator, so one equal to `size` still fits.
    return length > 0 && length <= size;
}

static int FileVersion(void* context, const char* path, char* out, size_t size)
{
    (void)context;
    DWORD ignored = 0;
    DWORD bytes = GetFileVersionInfoSizeA(path, &ignored);
    if (bytes == 0) {
        return 0;
    }
    void* data = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
    if (!data) {
        return 0;
    }
    int found = 0;
    char* version = nullptr;
    UINT length = 0;
    // Only the US English, Unicode string block is read; a file without it counts as having no
    // version.
    if (GetFileVersionInfoA(path, 0, bytes, data) &&
        VerQueryValueA(data, "\\StringFileInfo\\040904B0\\FileVersion", (void**)&version, &length) && version &&
        length > 0) {
        // `version` points into `data`, so it is copied before the block is freed.
        lstrcpynA(out, version, (int)size);
        found = 1;
    }
    HeapFree(GetProcessHeap(), 0, data);
    return found;
}

static int OwnModule(void* context, char* out, size_t size)
{
    (void)context;
    DWORD length = GetModuleFileNameA(g_module, out, (DWORD)size);
    return length > 0 && length < size;
}

const VersionSources SystemVersionSources = {nullptr, WindowsDirectory, SystemDirectory, Expand, FileVersion, OwnModule};

void StartRegistryEditor(void) { WinExec("regedt32.exe", SW_SHOWNORMAL); }

void ClearStoreAsked(HWND owner)
{
    ClearLiveValues();
    if (MessageBoxA(owner,
                    "WARNING: THIS WILL IMMEDIATELY REMOVE\nALL CONFIGRATION ENTRY FROM REGISTRY.\n\n"
                    "Do you really continue?",
                    "WARNING", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES) {
        ClearStoredConfigurations();
    }
}

void RestartComputer(void)
{
    HANDLE token = nullptr;
    // A process's token normally holds the shutdown privilege disabled, and ExitWindowsEx needs it
    // enabled.
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges;
        ZeroMemory(&privileges, sizeof privileges);
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
            privileges.PrivilegeCount = 1;
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
    ExitWindowsEx(EWX_REBOOT, 0);
}
