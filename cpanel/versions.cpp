/*
 * Locates the suite's component files through registry entries and a set of callbacks, collects
 * their versions and turns the result into display texts. GatherVersions has to run first: it
 * clears and fills a VersionInfo, which the other public functions only read. Registry values come
 * straight from HKEY_LOCAL_MACHINE, while directories, environment expansion and file versions
 * come from VersionSources. A failed lookup is not reported as an error; it leaves hasFile or
 * hasVersion at zero and the matching text empty, and the text functions put words in its place.
 */
#include "cpanel/versions.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "common/miniport.h"
#include "common/registry_names.h"
#include "cpanel/format.h"
#include "cpanel/res/resource.h"
#include "cpanel/values.h"

#define QX4R_SERVICE_KEY "SYSTEM\\CurrentControlSet\\Services\\QX4R"

// Indexed by ComponentIndex, so the order must follow that enumeration.
static const char* const kComponentNames[ComponentCount] = {
    "Miniport Driver", "Display Driver", "OpenGL ICD", "Firmware", "Control Panel",
};

// Reads a value of one of the accepted types into `out` (terminated); false when missing, of
// another type or too long.
static int ReadValue(const char* keyPath, const char* name, DWORD type1, DWORD type2, char* out, size_t size,
                     DWORD* bytes)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD type = REG_NONE;
    // Two bytes are held back and stay zero from the memset, so a string or a string list stored
    // without its terminators still ends inside the buffer. A caller's buffer must be larger than
    // two bytes.
    DWORD length = (DWORD)(size - 2);
    memset(out, 0, size);
    LONG status = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)out, &length);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != type1 && type != type2)) {
        // A value of the wrong type has already been copied into the buffer, so it is wiped before
        // failure is returned.
        memset(out, 0, size);
        return 0;
    }
    if (bytes) {
        *bytes = length;
    }
    return 1;
}

// `directory` + "\" + `name` (+ `suffix`); false when it does not fit.
static int JoinPath(char* out, size_t size, const char* directory, const char* name, const char* suffix)
{
    int length = snprintf(out, size, "%s\\%s%s", directory, name, suffix);
    if (length < 0 || (size_t)length >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// Sets hasFile when a path could be put together; whether the file exists is not tested here. The
// conditions run from left to right, so a directory is only joined once each lookup before it has
// succeeded.
static void FindComponentFile(ComponentVersion* component, int which, const VersionSources* sources)
{
    char directory[COMPONENT_PATH_CHARS + 1];
    char value[1024];
    char expanded[1024];
    component->hasFile = 0;
    switch (which) {
    case ComponentMiniport:
        if (ReadValue(QX4R_SERVICE_KEY, "ImagePath", REG_EXPAND_SZ, REG_SZ, value, sizeof value, nullptr) &&
            sources->expandEnvironment(sources->context, value, expanded, sizeof expanded) &&
            sources->windowsDirectory(sources->context, directory, sizeof directory)) {
            // The image path is taken as relative to the Windows directory:
            // "system32\drivers\a.sys" under "C:\WINNT" becomes "C:\WINNT\system32\drivers\a.sys".
            component->hasFile = JoinPath(component->path, sizeof component->path, directory, expanded, "");
        }
        break;
    case ComponentDisplayDriver:
        // The first name of the list.
        if (ReadValue(QX4R_MINIPORT_DEVICE_KEY, "InstalledDisplayDrivers", REG_MULTI_SZ, REG_SZ, value, sizeof value,
                      nullptr) &&
            value[0] && sources->systemDirectory(sources->context, directory, sizeof directory)) {
            component->hasFile = JoinPath(component->path, sizeof component->path, directory, value, ".dll");
        }
        break;
    case ComponentClientDriver:
        if (ReadValue(QX4R_OPENGL_DRIVERS_KEY, QX4R_OPENGL_DRIVER_NAME, REG_SZ, REG_SZ, value, sizeof value, nullptr) &&
            sources->systemDirectory(sources->context, directory, sizeof directory)) {
            component->hasFile = JoinPath(component->path, sizeof component->path, directory, value, "");
        }
        break;
    case ComponentFirmware:
        if (ReadValue(QX4R_MINIPORT_DEVICE_KEY, QX4R_VALUE_GPFW_FILE_NAME, REG_SZ, REG_SZ, value, sizeof value,
                      nullptr) &&
            sources->systemDirectory(sources->context, directory, sizeof directory)) {
            component->hasFile = JoinPath(component->path, sizeof component->path, directory, value, "");
        }
        break;
    default:
        // The control panel itself needs no registry entry, since its path comes from the running
        // module.
        component->hasFile = sources->ownModule(sources->context, component->path, sizeof component->path) &&
                             component->path[0] != 0;
        break;
    }
    if (!component->hasFile) {
        // A failed callback may have left part of a path behind.
        component->path[0] = 0;
    }
}

void GatherVersions(VersionInfo* info, const VersionSources* sources)
{
    memset(info, 0, sizeof *info);

    char revision[16];
    DWORD bytes = 0;
    if (ReadValue(QX4R_MINIPORT_DEVICE_KEY, QX4R_VALUE_GPFW_REVISION, REG_BINARY, REG_SZ, revision, sizeof revision,
                  &bytes)) {
        // Eight characters at most; a shorter value ends where it ends.
        memcpy(info->firmwareRevision, revision, bytes < 8 ? bytes : 8);
        info->firmwareRevision[8] = 0;
    }

    char activeGp[8];
    bytes = 0;
    if (ReadValue(QX4R_MINIPORT_DEVICE_KEY, QX4R_VALUE_ACTIVE_GP, REG_DWORD, REG_BINARY, activeGp, sizeof activeGp,
                  &bytes) &&
        bytes == 4) {
        // Accepted as a DWORD or as four binary bytes. A count of 6 sets fullBoard and 5 does not;
        // without a usable value it stays 0 and ProductWord gives the smaller board's word.
        DWORD count;
        memcpy(&count, activeGp, 4);
        info->fullBoard = count > 5;
    }

    for (int i = 0; i < ComponentCount; ++i) {
        ComponentVersion* component = &info->components[i];
        component->name = kComponentNames[i];
        FindComponentFile(component, i, sources);
        // The firmware's version is the revision read above, not a file resource, so that read
        // must come before this loop. The firmware can have a version without a file, and a file
        // without a version.
        if (i == ComponentFirmware) {
            component->hasVersion = info->firmwareRevision[0] != 0;
            CopyText(component->version, sizeof component->version, info->firmwareRevision);
        } else if (component->hasFile) {
            component->hasVersion =
                sources->fileVersion(sources->context, component->path, component->version, sizeof component->version);
            if (!component->hasVersion) {
                component->version[0] = 0;
            }
        }
    }
}

const char* ProductWord(const VersionInfo* info) { return info->fullBoard ? "QX4R" : "QX4RL"; }

void ProductLine(const VersionInfo* info, const TextProvider* texts, char* out, size_t size)
{
    char format[VERSION_LINE_BYTES];
    LoadText(texts, IDS_PRODUCT_LINE, format, sizeof format);
    FormatText(out, size, format, ProductWord(info), 0);
}

// For a revision "ABCDEFGH" the result is "1.1-C.E".
void DriverVersionText(const VersionInfo* info, char* out, size_t size)
{
    // The third and fifth characters name the firmware's release; a revision too short to have
    // them says nothing about it.
    const char* revision = info->firmwareRevision;
    if (strlen(revision) < 5) {
        CopyText(out, size, "1.1");
        return;
    }
    snprintf(out, size, "%s-%c.%c", "1.1", revision[2], revision[4]);
}

int VersionsMatch(const VersionInfo* info)
{
    const ComponentVersion* own = &info->components[ComponentControlPanel];
    // Without its own version there is nothing to compare with, which counts as a mismatch.
    if (!own->hasVersion) {
        return 0;
    }
    const int checked[] = {ComponentMiniport, ComponentDisplayDriver, ComponentClientDriver};
    for (int which : checked) {
        const ComponentVersion* component = &info->components[which];
        // The texts must be identical, so "1.0" and "1.00" do not match. The firmware is left out
        // because its version is a revision of another form.
        if (!component->hasVersion || strcmp(component->version, own->version) != 0) {
            return 0;
        }
    }
    return 1;
}

// Returns a pointer into the given path, just after its last separator: "C:\WINNT\a.dll" and
// "C:a.dll" both give "a.dll". A path without a separator comes back whole.
static const char* FileNamePart(const char* path)
{
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/' || *at == ':') {
            name = at + 1;
        }
    }
    return name;
}

// The caller provides room for VERSION_WARNING_LINES lines. The heading is written without
// checking for a mismatch, so VersionsMatch has to be asked beforehand.
int VersionWarningLines(const VersionInfo* info, char lines[][VERSION_LINE_BYTES])
{
    int count = 0;
    CopyText(lines[count++], VERSION_LINE_BYTES, "WARNING! version mismatched");
    for (int i = 0; i < ComponentCount; ++i) {
        const ComponentVersion* component = &info->components[i];
        // The file decides here: firmware with a known revision but no file path is listed as
        // unavailable, while VersionShortcutLines still shows its revision.
        if (!component->hasFile) {
            snprintf(lines[count++], VERSION_LINE_BYTES, "  %s: Unavailable", component->name);
        } else {
            snprintf(lines[count++], VERSION_LINE_BYTES, "  %s: %s - %s", component->name, FileNamePart(component->path),
                     component->hasVersion ? component->version : "no version information");
        }
    }
    return count;
}

void VersionShortcutLines(const VersionInfo* info, char lines[2][VERSION_LINE_BYTES])
{
    const ComponentVersion* own = &info->components[ComponentControlPanel];
    snprintf(lines[0], VERSION_LINE_BYTES, "Driver Version: %s", own->hasVersion ? own->version : "Unavailable");
    snprintf(lines[1], VERSION_LINE_BYTES, "Firmware Version: %s",
             info->firmwareRevision[0] ? info->firmwareRevision : "Unavailable");
}
