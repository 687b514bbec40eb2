// Configuration fuzzer: what an administrator, a crash or a disk can leave behind.
// - The REGEDIT4 file: random registries written out and then truncated, garbled, cut in lines,
//   filled with bytes that are no text. Reading it never crashes or hangs, and after the next
//   write nothing is lost: what was read is still there, and a file not read in full is kept
//   aside as it was.
// - The miniport's parameters: every MiniportParameters value with wrong types and absurd
//   values. The miniport boots with defaults for what it cannot use, or refuses with one clear
//   sentence.
// - The GP firmware file: missing, empty, truncated, garbled, of odd lengths, or named wrongly in
//   the registry. The boot ends either way: with the firmware, or with one clear sentence.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "registry_names.h"
#include "sim/board_hw/board_hw.h"
#include "standin/videoport_boot.h"
#include "tests/fuzz/fuzz_workstation.h"

namespace {

// The include expands to one quoted name per parameter, so a parameter added to the list is fuzzed
// without a change here.
const char* const kParameterNames[] = {
#define QX4R_MINIPORT_PARAMETER(name, defaultValue) #name,
#include "miniport_parameters.inc"
#undef QX4R_MINIPORT_PARAMETER
};

// Equality takes in the type as well as the bytes, so a value that comes back with the same bytes
// under another type counts as changed.
struct TreeValue {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const TreeValue&) const = default;
};

using Tree = std::map<std::string, TreeValue>;  // "key path|value name" -> value

// Registry names ignore case, so "QX4R" and "qx4r" must give one map key. The cast keeps bytes
// from 0x80 up from reaching tolower as negative numbers, for which it is undefined.
std::string Lower(std::string text)
{
    for (char& c : text) {
        c = (char)std::tolower((unsigned char)c);
    }
    return text;
}

// Everything under HKEY_LOCAL_MACHINE, by lower-case path.
void ReadTree(HKEY key, const std::string& path, Tree* tree, int depth = 0)
{
    // Generated paths have few levels, though garbling can add some. The limit turns a tree
    // without end into a reported failure instead of a stack overflow.
    if (depth > 64) {
        fuzz::Fail("the registry tree is deeper than any file made it");
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof(name);
        DWORD type = 0, size = 0;
        // With no data buffer the call reports only name, type and size. The contents are then
        // read by name, which also tests that an enumerated value can be found again.
        LONG status = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) {
            break;
        }
        TreeValue value;
        value.type = type;
        value.data.resize(size);
        DWORD got = size;
        if (RegQueryValueExA(key, name, nullptr, &type, value.data.data(), &got) != ERROR_SUCCESS) {
            fuzz::Fail("an enumerated value cannot be read: " + path + "|" + name);
        }
        // Cut to what the query delivered, so no padding gets into the comparison.
        value.data.resize(got);
        (*tree)[Lower(path + "|" + name)] = value;
    }
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        HKEY child = nullptr;
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
            // The root's path is empty, so paths begin with a backslash: a value Value in
            // Fuzz\Written is stored as "\fuzz\written|value". The key's own entry ends in "|"
            // with no name, which lets the loss of an empty key be noticed too.
            ReadTree(child, path + "\\" + name, tree, depth + 1);
            RegCloseKey(child);
        }
        (*tree)[Lower(path + "\\" + name + "|")] = TreeValue{};  // the key itself
    }
}

// A root that cannot be opened gives an empty tree.
Tree CurrentTree()
{
    Tree tree;
    HKEY root = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &root) == ERROR_SUCCESS) {
        ReadTree(root, "", &tree);
        RegCloseKey(root);
    }
    return tree;
}

// Binary, so line ends and NUL bytes come back unchanged and files can be compared byte for byte.
// A missing file reads as empty text.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), (std::streamsize)text.size());
}

// The random choices of an input come from the generator made from its seed, so a failing seed can
// be run again. The three kinds of input share the folder and the watchdog, and each reloads the
// registry before using it.
class ConfigFuzzer {
public:
    ConfigFuzzer() : root_("config-fuzz") {}

    void Input(uint64_t seed)
    {
        fuzz::Rng rng(seed);
        // Every input starts from a fresh folder: no copy of an earlier input is left behind.
        std::error_code ignored;
        // The error code keeps a file that cannot be removed from ending the run with an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(root_.path(), ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        switch (rng.Below(3)) {
        case 0: RegistryFile(rng); break;
        case 1: MiniportParameters(rng); break;
        default: FirmwareFile(rng); break;
        }
    }

private:
    std::string RegistryPath() const { return root_.path() + "/registry.reg"; }

    // The list is short on purpose of collisions: the same key or value turns up twice, or in two
    // spellings of case. Names with "=", a bare quote, a backslash pair or UTF-8 bytes test where
    // the reader thinks a name ends.
    std::string RandomName(fuzz::Rng& rng)
    {
        static const char* const words[] = {"System", "CurrentControlSet", "Services", "QX4R", "qx4r", "OpenGL",
                                            "Device0", "Control", "NumberOfBuffers", "TerminateMode", "A b",
                                            "x=y", "quo\"te", "back\\\\slash", "\xc3\xa9t\xc3\xa9"};
        std::string name = rng.Pick(words);
        if (rng.Chance(20)) {
            name += std::to_string(rng.Below(1000));
        }
        return name;
    }

    // A registry file as REGEDIT4 writes it, with values of every type.
    std::string RandomRegistry(fuzz::Rng& rng)
    {
        // Now and then the signature line is missing and the file begins with its first key.
        std::string out = rng.Chance(90) ? "REGEDIT4\n\n" : "";
        int keys = (int)rng.Range(0, 8);
        for (int k = 0; k < keys; ++k) {
            std::string path = "HKEY_LOCAL_MACHINE";
            int depth = (int)rng.Range(1, 5);
            for (int d = 0; d < depth; ++d) {
                path += "\\" + RandomName(rng);
            }
            out += "[" + path + "]\n";
            int values = (int)rng.Range(0, 8);
            for (int v = 0; v < values; ++v) {
                // A bare @ is REGEDIT4's sign for a key's default value.
                std::string name = rng.Chance(10) ? "@" : "\"" + RandomName(rng) + "\"";
                switch (rng.Below(5)) {
                case 0: {
                    char text[32];
                    // Eight hex digits, zero-filled: 7 becomes "dword:00000007".
                    std::snprintf(text, sizeof(text), "dword:%08x", rng.U32());
                    out += name + "=" + text + "\n";
                    break;
                }
                case 1: out += name + "=\"" + std::to_string(rng.ExtremeInt()) + " text\"\n"; break;
                case 2:
                case 3: {
                    // The number in brackets is the value's type, and plain "hex:" is REG_BINARY.
                    // The byte count is drawn without regard to the type, so an hex(b) value need
                    // not have eight bytes.
                    static const char* const kinds[] = {"hex:", "hex(2):", "hex(7):", "hex(0):", "hex(b):"};
                    std::string line = name + "=" + rng.Pick(kinds);
                    int bytes = (int)rng.Range(0, 60);
                    for (int b = 0; b < bytes; ++b) {
                        char hex[4];
                        std::snprintf(hex, sizeof(hex), "%02x", (unsigned)rng.Below(256));
                        line += hex;
                        if (b + 1 < bytes) {
                            line += ",";
                            // Breaks the line after every twentieth byte, but only where another
                            // follows. 45 bytes break after the 20th and the 40th, and 20 bytes do
                            // not break.
                            if (b % 20 == 19) {
                                line += "\\\n  ";
                            }
                        }
                    }
                    out += line + "\n";
                    break;
                }
                // A lone minus is how such a file asks for a value to be deleted.
                default: out += name + "=-\n"; break;
                }
            }
            out += "\n";
        }
        return out;
    }

    std::string Garble(fuzz::Rng& rng, std::string text)
    {
        // The edits build on each other, so damage falls on text already damaged. With no edits
        // the file goes through intact.
        int edits = (int)rng.Range(0, 6);
        for (int e = 0; e < edits; ++e) {
            // An earlier edit may have emptied the text. The position is then 0, where inserting
            // still works, and the cases that change or erase a byte skip themselves.
            std::size_t at = text.empty() ? 0 : rng.Below(text.size());
            switch (rng.Below(6)) {
            case 0: text.resize(at); break;  // truncated, as by a crash while writing
            case 1:
                if (!text.empty()) text[at] = (char)rng.Below(256);
                break;
            case 2: text.insert(at, std::string((std::size_t)rng.Range(1, 8), (char)rng.Pick({'[', ']', '"', '\\', '=', '\n', '\0', '@'}))); break;
            case 3: text.insert(at, "\r\n"); break;
            case 4: {
                std::string noise((std::size_t)rng.Range(1, 40), ' ');
                for (char& c : noise) c = (char)rng.Below(256);
                text.insert(at, noise);
                break;
            }
            default:
                // erase stops at the end of the text, so a length beyond it is allowed.
                if (!text.empty()) text.erase(at, (std::size_t)rng.Range(1, 30));
                break;
            }
        }
        return text;
    }

    // Writes a damaged file, loads it, notes what was understood, changes one value so that the
    // file is written again, loads that and compares. The note must be taken before the change, or
    // nothing would show what the first reading gave.
    void RegistryFile(fuzz::Rng& rng)
    {
        std::string original = Garble(rng, RandomRegistry(rng));
        WriteFile(RegistryPath(), original);
        Tree before;
        {
            // The block limits the time for the reload and the walk through the tree only; the
            // bound ends with the braces.
            fuzz::Bound bound(dog_, 20, "reading a garbled registry file");
            standin::ReloadRegistry();
            before = CurrentTree();
        }
        // One change, which writes the file again.
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Fuzz\\Written", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            fuzz::Fail("a key cannot be created after reading the file");
        }
        DWORD value = 7;
        if (RegSetValueExA(key, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS) {
            fuzz::Fail("a value cannot be written after reading the file");
        }
        RegCloseKey(key);
        std::string written = ReadFile(RegistryPath());
        (void)written;
        // The copy exists when the reader could not take in the whole file. Its absence is no
        // failure, but if it is there it must equal the original in every byte.
        bool keptAside = std::filesystem::exists(RegistryPath() + ".unread");
        if (keptAside && ReadFile(RegistryPath() + ".unread") != original) {
            fuzz::Fail("the copy kept aside is not the file as it was");
        }
        // What was read must all be in the file written, and read back the same.
        Tree after;
        {
            fuzz::Bound bound(dog_, 20, "reading the registry file written back");
            standin::ReloadRegistry();
            after = CurrentTree();
        }
        // One direction only: the new tree may hold more, since Fuzz\Written was added in between.
        for (const auto& [name, v] : before) {
            auto found = after.find(name);
            if (found == after.end() || !(found->second == v)) {
                fuzz::Fail("the value " + name + " read from the file was lost or changed when it was written back");
            }
        }
        if (!after.count(Lower("\\Fuzz\\Written|Value"))) {
            fuzz::Fail("the value written is not in the file");
        }
        // A file the registry wrote is read in full: the next write keeps no copy of it.
        standin::SaveRegistry();
        // If the first reading already left ".unread", another copy would be called ".unread.2",
        // so the name to look for depends on keptAside.
        if (std::filesystem::exists(RegistryPath() + (keptAside ? ".unread.2" : ".unread"))) {
            fuzz::Fail("the registry could not read in full a file it wrote itself");
        }
    }

    // Writes a value with a random type and contents under `key`.
    void RandomValue(fuzz::Rng& rng, HKEY key, const char* name)
    {
        // REG_DWORD is listed three times so that it is drawn more often than the others.
        static const DWORD types[] = {REG_DWORD, REG_DWORD, REG_DWORD, REG_SZ, REG_BINARY, REG_MULTI_SZ,
                                      REG_EXPAND_SZ, REG_NONE};
        DWORD type = rng.Pick(types);
        std::vector<BYTE> data;
        // The DWORDs that miss this branch get a random length below, so a REG_DWORD with 3 bytes
        // or none is also tried.
        if (type == REG_DWORD && rng.Chance(80)) {
            uint32_t v = (uint32_t)rng.ExtremeInt();
            data.resize(4);
            std::memcpy(data.data(), &v, 4);
        } else {
            data.resize((std::size_t)rng.Range(0, 40));
            for (BYTE& b : data) {
                // Digits mixed in let some strings look like numbers. No terminator is added, so a
                // string type may lack one.
                b = rng.Chance(50) ? (BYTE)rng.Range('0', '9') : (BYTE)rng.Below(256);
            }
        }
        RegSetValueExA(key, name, 0, type, data.data(), (DWORD)data.size());
    }

    // Boots the miniport against a fresh board; the boot must end within the bound, and a refusal
    // must say why in one sentence.
    void BootMiniport(const std::string& what)
    {
        // The options hold a pointer to the board, so it has to live until the shutdown below.
        board_hw::BoardConfig config;
        config.mailboxReadsBeforeChange = 1;
        board_hw::BoardHardware board(config);
        standin::MiniportBootOptions options;
        options.bus = &board;
        standin::MiniportBootFacts facts;
        std::string error;
        bool booted;
        {
            fuzz::Bound bound(dog_, 30, "the miniport's boot with " + what);
            booted = standin::MiniportBoot(options, &facts, &error);
        }
        // Refusing is a valid outcome as long as the reason is a single line: an empty text or one
        // with a line break fails.
        if (!booted) {
            if (error.empty() || error.find('\n') != std::string::npos) {
                fuzz::Fail("the miniport refused to boot with " + what + " without one clear sentence: '" + error + "'");
            }
            return;
        }
        uint32_t numbers[2] = {0, 0};
        uint32_t returned = 0;
        // A real request after the boot, with room for two 32-bit numbers, shows that the miniport
        // works and did not merely report success.
        uint32_t status = standin::MiniportRequest(QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, numbers, 8, &returned);
        // Read before the shutdown, so they cover the boot and the request alone. The shutdown
        // comes before the verdicts.
        standin::VideoPortCounters counters = standin::GetVideoPortCounters();
        standin::MiniportShutdown();
        if (status != 0 || numbers[1] != 80) {
            fuzz::Fail("the miniport booted with " + what + " but answers no mode count");
        }
        if (counters.misuse != 0) {
            fuzz::Fail("the miniport misused the video port with " + what + ": " + counters.lastMisuse);
        }
        if (!facts.firmwareReady && facts.firmwareNote.empty()) {
            fuzz::Fail("the miniport booted without firmware with " + what + " and said nothing about it");
        }
    }

    void MiniportParameters(fuzz::Rng& rng)
    {
        // Input has just emptied the folder, so this drops the values an earlier input left in
        // memory.
        standin::ReloadRegistry();
        std::string error;
        // With a good image in place, the parameters are the one thing damaged in this input.
        if (!board_hw::InstallFirmwareImage(root_.path(), &error)) {
            fuzz::Fail("no firmware image: " + error);
        }
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        int values = (int)rng.Range(1, 12);
        for (int v = 0; v < values; ++v) {
            // The same name may be drawn twice; the later value then stands.
            RandomValue(rng, key, rng.Pick(kParameterNames));
        }
        RegCloseKey(key);
        BootMiniport("fuzzed miniport parameters");
        standin::ClearVideoPortFaults();
    }

    void FirmwareFile(fuzz::Rng& rng)
    {
        standin::ReloadRegistry();
        std::string error;
        if (!board_hw::InstallFirmwareImage(root_.path(), &error)) {
            fuzz::Fail("no firmware image: " + error);
        }
        std::string path = root_.path() + "/system32/" + board_hw::kFirmwareFileName;
        std::vector<uint8_t> image = board_hw::MakeFirmwareImage();
        bool present = true;
        switch (rng.Below(7)) {
        case 0: present = false; break;
        case 1: image.clear(); break;
        // The new length is below the full one and can be 0.
        case 2: image.resize(rng.Below(image.size())); break;
        case 3:
            for (int e = (int)rng.Range(1, 20); e > 0; --e) {
                image[rng.Below(image.size())] = (uint8_t)rng.Below(256);
            }
            break;
        case 4:
            image.resize((std::size_t)rng.Range(1, 300000));
            for (uint8_t& b : image) {
                b = (uint8_t)rng.Below(256);
            }
            break;
        // The image stays good here, and only the registry's name for it is wrong: empty, missing,
        // a folder, or a path that goes on below a file.
        case 5: {
            HKEY key = nullptr;
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
            static const char* const names[] = {"", "\\SystemRoot\\system32\\missing.bin", "\\SystemRoot\\",
                                                "\\SystemRoot\\system32", "nothing\\at\\all", "\\SystemRoot\\system32\\qx4rgp.bin\\x"};
            if (rng.Chance(50)) {
                const char* name = rng.Pick(names);
                // The terminator is counted, so the empty name is stored as one byte.
                RegSetValueExA(key, QX4R_VALUE_GPFW_FILE_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                               (DWORD)std::strlen(name) + 1);
            } else {
                RandomValue(rng, key, QX4R_VALUE_GPFW_FILE_NAME);
            }
            RegCloseKey(key);
            break;
        }
        // Adds a few zero bytes behind a good image, so only its length is wrong.
        default: image.resize(image.size() + (std::size_t)rng.Range(1, 3)); break;
        }
        if (present) {
            // A cleared image still produces an empty file, which is a different case from the
            // missing one.
            board_hw::WriteFirmwareFile(path, image, &error);
        } else {
            // InstallFirmwareImage has already put a good file there, so not writing one would not
            // be enough.
            std::filesystem::remove(path);
        }
        BootMiniport("a damaged firmware file");
        standin::ClearVideoPortFaults();
    }

    fuzz::TempRoot root_;
    // Shared by the bounds of all inputs; each Bound names the work it limits.
    fuzz::Watchdog dog_;
};

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::Main<ConfigFuzzer>("qx4r_fuzz_config", argc, argv);
}
