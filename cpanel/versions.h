// The versions of the suite's components, the board variant and what the page shows of them.
#ifndef QX4R_CPANEL_VERSIONS_H
#define QX4R_CPANEL_VERSIONS_H

#include <stddef.h>

#include "cpanel/texts.h"

#define COMPONENT_PATH_CHARS 260
#define COMPONENT_VERSION_BYTES 128
#define VERSION_LINE_BYTES 400

enum ComponentIndex {
    ComponentMiniport,
    ComponentDisplayDriver,
    ComponentClientDriver,
    ComponentFirmware,
    ComponentControlPanel,
    ComponentCount
};

// How files and their versions are found: the system's services in the Windows build, stand-ins
// on the command line and in the tests. Each returns nonzero on success.
struct VersionSources {
    void* context;
    int (*windowsDirectory)(void* context, char* out, size_t size);
    int (*systemDirectory)(void* context, char* out, size_t size);
    int (*expandEnvironment)(void* context, const char* text, char* out, size_t size);
    // The "FileVersion" string of the file's version resource.
    int (*fileVersion)(void* context, const char* path, char* out, size_t size);
    int (*ownModule)(void* context, char* out, size_t size);
};

struct ComponentVersion {
    const char* name;
    int hasFile;
    char path[COMPONENT_PATH_CHARS + 1];
    int hasVersion;
    char version[COMPONENT_VERSION_BYTES];
};

struct VersionInfo {
    ComponentVersion components[ComponentCount];
    char firmwareRevision[9];  // the 8-byte revision as characters, up to its end
    int fullBoard;             // more than five GPs: "QX4R", otherwise "QX4RL"
};

void GatherVersions(VersionInfo* info, const VersionSources* sources);

const char* ProductWord(const VersionInfo* info);
// String 24 with the product word.
void ProductLine(const VersionInfo* info, const TextProvider* texts, char* out, size_t size);
// "1.1", or "1.1-X.Y" with the third and fifth characters of the firmware revision.
void DriverVersionText(const VersionInfo* info, char* out, size_t size);
// The miniport, the display driver and the client driver carry the control panel's version.
int VersionsMatch(const VersionInfo* info);
// The warning list: a heading and one line per component. Returns the number of lines.
#define VERSION_WARNING_LINES (1 + ComponentCount)
int VersionWarningLines(const VersionInfo* info, char lines[][VERSION_LINE_BYTES]);
// The maintenance view: the control panel's own version and the firmware revision.
void VersionShortcutLines(const VersionInfo* info, char lines[2][VERSION_LINE_BYTES]);

#endif
