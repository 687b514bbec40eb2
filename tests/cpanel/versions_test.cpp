// Component versions, the board variant and the page's header.
#include <cstring>
#include <map>
#include <string>

#include "common/miniport.h"
#include "cpanel/format.h"
#include "cpanel/versions.h"
#include "registry_fixture.h"

namespace {

// File versions by path, as version resources would give them.
struct FakeFiles {
    // The key is the full path, compared with its case, so the code under test must build paths
    // with exactly the spelling used here. A path that is not in the map stands for a file without
    // version information.
    std::map<std::string, std::string> versions;
    std::string own = "C:\\WINNT\\System32\\qx4rctrl.dll";
};

int WindowsDirectory(void*, char* out, size_t size) { return std::snprintf(out, size, "C:\\WINNT") > 0; }
int SystemDirectory(void*, char* out, size_t size) { return std::snprintf(out, size, "C:\\WINNT\\System32") > 0; }
// Copies the text as it is, so the tests must not use environment variables in paths. Unlike the
// directory functions it also succeeds for an empty text, where the length is 0.
int Expand(void*, const char* text, char* out, size_t size) { return std::snprintf(out, size, "%s", text) >= 0; }
int FileVersion(void* context, const char* path, char* out, size_t size)
{
    // The context is the files_ member that Gather puts first into VersionSources.
    auto& files = static_cast<FakeFiles*>(context)->versions;
    auto it = files.find(path);
    if (it == files.end()) {
        // A file that is not listed reports failure and leaves the output buffer untouched.
        return 0;
    }
    std::snprintf(out, size, "%s", it->second.c_str());
    return 1;
}
int OwnModule(void* context, char* out, size_t size)
{
    return std::snprintf(out, size, "%s", static_cast<FakeFiles*>(context)->own.c_str()) > 0;
}

class Versions : public RegistryTest {
protected:
    void InstallEverything()
    {
        // The path is relative to the Windows directory, so the miniport is expected at C:\WINNT
        // followed by this text. The other components are given by bare names and are looked for
        // in the system directory.
        SetText("SYSTEM\\CurrentControlSet\\Services\\QX4R", "ImagePath", "System32\\drivers\\qx4r.sys", REG_EXPAND_SZ);
        HKEY device = Create(kDevice);
        // A multi-string value ends with an empty string: the written null closes "other" and the
        // literal's own null ends the list, which is why sizeof is used below. The first entry
        // names the display driver without its .dll extension.
        const char drivers[] = "QX4RGDI\0other\0";
        RegSetValueExA(device, "InstalledDisplayDrivers", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(drivers),
                       sizeof drivers);
        RegCloseKey(device);
        SetText(QX4R_OPENGL_DRIVERS_KEY, QX4R_OPENGL_DRIVER_NAME, "qx4rogl.dll");
        SetText(kDevice, "GPFWFileName", "qx4rgp.bin");
        // The revision is stored as eight bytes without a terminating null, so a reader has to
        // take the length from the value.
        SetBinary(kDevice, "GPFW.3DRevision", "GP3D0105", 8);
        // The firmware file is not listed because its version comes from the revision in the
        // registry.
        files_.versions = {{"C:\\WINNT\\System32\\drivers\\qx4r.sys", "1.1 (build 436)"},
                           {"C:\\WINNT\\System32\\QX4RGDI.dll", "1.1 (build 436)"},
                           {"C:\\WINNT\\System32\\qx4rogl.dll", "1.1 (build 436)"},
                           {"C:\\WINNT\\System32\\qx4rctrl.dll", "1.1 (build 436)"}};
    }
    VersionInfo Gather()
    {
        // The order must match the members of VersionSources. The context points into the fixture
        // and is needed only during the call.
        VersionSources sources = {&files_, WindowsDirectory, SystemDirectory, Expand, FileVersion, OwnModule};
        VersionInfo info;
        GatherVersions(&info, &sources);
        return info;
    }
    std::string DriverVersion(const VersionInfo& info)
    {
        char text[64];
        DriverVersionText(&info, text, sizeof text);
        return text;
    }
    FakeFiles files_;
};

TEST_F(Versions, WithEveryComponentAtOneVersionThereIsNoWarning)
{
    InstallEverything();
    VersionInfo info = Gather();
    EXPECT_STREQ(info.components[ComponentMiniport].path, "C:\\WINNT\\System32\\drivers\\qx4r.sys");
    EXPECT_STREQ(info.components[ComponentDisplayDriver].path, "C:\\WINNT\\System32\\QX4RGDI.dll");
    EXPECT_STREQ(info.components[ComponentFirmware].path, "C:\\WINNT\\System32\\qx4rgp.bin");
    EXPECT_STREQ(info.components[ComponentFirmware].version, "GP3D0105");
    // The firmware's GP3D0105 looks nothing like the other four versions, so it cannot take part
    // in the comparison.
    EXPECT_TRUE(VersionsMatch(&info));
    // The part after the dash is made of the third and fifth characters of the revision: GP3D0105
    // gives 3 and 0, hence 3.0.
    EXPECT_EQ(DriverVersion(info), "1.1-3.0");
}

TEST_F(Versions, AMismatchListsEveryComponent)
{
    InstallEverything();
    files_.versions["C:\\WINNT\\System32\\qx4rogl.dll"] = "1.0 (build 400)";
    // The registry still names the display driver, so its line shows the file and says that the
    // version is missing. The firmware loses its file name below and is shown as unavailable,
    // although its revision is still stored.
    files_.versions.erase("C:\\WINNT\\System32\\QX4RGDI.dll");
    SetText(kDevice, "GPFWFileName", "x");
    HKEY device = Create(kDevice);
    RegDeleteValueA(device, "GPFWFileName");
    RegCloseKey(device);
    VersionInfo info = Gather();
    EXPECT_FALSE(VersionsMatch(&info));
    char lines[VERSION_WARNING_LINES][VERSION_LINE_BYTES];
    // One heading and five components: once anything differs, the components that agree are listed
    // too.
    ASSERT_EQ(VersionWarningLines(&info, lines), 6);
    EXPECT_STREQ(lines[0], "WARNING! version mismatched");
    EXPECT_STREQ(lines[1], "  Miniport Driver: qx4r.sys - 1.1 (build 436)");
    EXPECT_STREQ(lines[2], "  Display Driver: QX4RGDI.dll - no version information");
    EXPECT_STREQ(lines[3], "  OpenGL ICD: qx4rogl.dll - 1.0 (build 400)");
    EXPECT_STREQ(lines[4], "  Firmware: Unavailable");
    EXPECT_STREQ(lines[5], "  Control Panel: qx4rctrl.dll - 1.1 (build 436)");
}

TEST_F(Versions, AMissingVersionCountsAsDifferent)
{
    InstallEverything();
    HKEY drivers = Create(QX4R_OPENGL_DRIVERS_KEY);
    // Without this entry the client driver has no file at all. The other compared components still
    // agree, but an absent version must not pass as a match.
    RegDeleteValueA(drivers, QX4R_OPENGL_DRIVER_NAME);
    RegCloseKey(drivers);
    VersionInfo info = Gather();
    EXPECT_FALSE(info.components[ComponentClientDriver].hasFile);
    EXPECT_FALSE(VersionsMatch(&info));
}

TEST_F(Versions, TheProductWordAndTheVersionFieldFollowTheRegistry)
{
    struct Case {
        const char* revision;  // null: no value
        int activeGp;          // -1: no value
        const char* line;
        const char* version;
    } cases[] = {
        {nullptr, -1, "ORV 3D Graphics Accelerator QX4RL", "1.1"},
        {"GP3D0105", 4, "ORV 3D Graphics Accelerator QX4RL", "1.1-3.0"},
        {"AB1C2DEF", 5, "ORV 3D Graphics Accelerator QX4RL", "1.1-1.2"},
        {"AB1C2DEF", 6, "ORV 3D Graphics Accelerator QX4R", "1.1-1.2"},
        {"", 8, "ORV 3D Graphics Accelerator QX4R", "1.1"},
        {"AB1", 8, "ORV 3D Graphics Accelerator QX4R", "1.1"},  // too short to name a release
    };
    for (const Case& c : cases) {
        HKEY device = Create(kDevice);
        // Both values are cleared for each case, or a case that sets none would see those of the
        // case before. The result is ignored because they may not exist yet.
        RegDeleteValueA(device, "GPFW.3DRevision");
        RegDeleteValueA(device, "ActiveGP");
        RegCloseKey(device);
        if (c.revision) {
            // An empty revision writes a value of zero bytes, which differs from the null case
            // that writes no value. Both give a version without the second part.
            SetBinary(kDevice, "GPFW.3DRevision", c.revision, DWORD(std::strlen(c.revision)));
        }
        if (c.activeGp >= 0) {
            SetDword(kDevice, "ActiveGP", DWORD(c.activeGp));
        }
        VersionInfo info = Gather();
        char line[VERSION_LINE_BYTES];
        ProductLine(&info, &EnglishTexts, line, sizeof line);
        EXPECT_STREQ(line, c.line) << (c.revision ? c.revision : "-") << " " << c.activeGp;
        // No component files are installed in this test, so the leading 1.1 does not depend on any
        // file's version.
        EXPECT_EQ(DriverVersion(info), c.version) << (c.revision ? c.revision : "-");
    }
}

TEST_F(Versions, TheShortcutShowsTheOwnVersionAndTheFirmwareRevision)
{
    // Gathered before anything is installed, so both lines have to cope with missing information.
    VersionInfo info = Gather();
    char lines[2][VERSION_LINE_BYTES];
    VersionShortcutLines(&info, lines);
    EXPECT_STREQ(lines[0], "Driver Version: Unavailable");
    EXPECT_STREQ(lines[1], "Firmware Version: Unavailable");
    InstallEverything();
    info = Gather();
    VersionShortcutLines(&info, lines);
    EXPECT_STREQ(lines[0], "Driver Version: 1.1 (build 436)");
    // The shortcut shows the whole revision, while the header reduces it to 3.0.
    EXPECT_STREQ(lines[1], "Firmware Version: GP3D0105");
}

TEST(FormatText, ExpandsOnlyItsOwnDirectives)
{
    char out[64];
    FormatText(out, sizeof out, "%s(User setting %d)", "Standard", 3);
    EXPECT_STREQ(out, "Standard(User setting 3)");
    // Unknown directives such as %x and %n are copied unchanged and %% becomes one percent sign.
    // Each %s inserts the same text again, because the function takes just one text and one
    // number.
    FormatText(out, sizeof out, "%x %n %% %s%s", "a", 0);
    EXPECT_STREQ(out, "%x %n % aa");
    // Eight bytes hold seven characters and the terminating null, so the text is cut after the
    // second blank.
    FormatText(out, 8, "%s", "a long text", 0);
    EXPECT_STREQ(out, "a long ");
}

}  // namespace
