// advapi32's registry over a REGEDIT4 text file.
//
// The tree lives in memory; it is read from the file on first use and the whole file is written
// again after every change (a temporary file renamed over the old one, so a reader never sees a
// half-written registry). Key and value names keep the case they were created with and are
// looked up without regard to case.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"
#include "standin/standin.h"

namespace qx4r_platform_detail {
namespace {

// An empty name marks the key's default value. The data is kept as raw bytes, with a text's
// terminating zero among them.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Parents own their children, and open handles hold further references, so a key removed from the
// tree lives on until its last handle is closed.
struct Key {
    std::string name;
    // Weak, because a strong link back to the parent would form a cycle and neither key would ever
    // be freed.
    std::weak_ptr<Key> parent;
    std::map<std::string, std::shared_ptr<Key>> children;  // by lower-case name: enumeration order
    std::vector<Value> values;                             // in creation order
    // Set when a key has left the tree; Resolve then refuses the handles that still name it.
    bool deleted = false;
    bool root = false;

    // An empty name finds the default value. The pointer is good only until the vector next grows
    // or loses an entry.
    Value* FindValue(const std::string& valueName)
    {
        for (Value& v : values) {
            if (EqualsNoCase(v.name, valueName)) {
                return &v;
            }
        }
        return nullptr;
    }
};

struct RootInfo {
    HKEY handle;
    const char* name;
};

// The position here is also the index into Registry::roots, so both must keep the same order.
const RootInfo kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};
constexpr int kRootCount = sizeof kRoots / sizeof kRoots[0];

// Access belongs to the handle, not to the key: two handles may name one key with different
// rights.
struct OpenKey {
    std::shared_ptr<Key> key;
    REGSAM access;
};

// The roots are null until the first load, so a call that walks the tree runs EnsureLoaded first,
// with the mutex held.
struct Registry {
    std::recursive_mutex mutex;
    bool loaded = false;
    std::string fileName;
    std::shared_ptr<Key> roots[kRootCount];
    std::unordered_map<uintptr_t, OpenKey> handles;
    // Between the kernel's handle values (multiples of four from 0x1000), so a key handle never
    // names a kernel object and the reverse.
    uintptr_t nextHandle = 0x1002;
    // The file held lines this parser could not read: before the file is next written over, it
    // is copied aside as it was, so that nothing in it is lost.
    bool keepOriginal = false;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

// ---- reading the file ---------------------------------------------------------------------------

std::string Trim(const std::string& text)
{
    // The file is read in binary mode and split at line feeds, so files with Windows line ends
    // leave a carriage return on every line; it is stripped here.
    std::string::size_type begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) {
        ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Returns -1 for anything that is not a hex digit, which the parsers take as a malformed line.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at text[pos] == '"'; leaves pos after the closing quote.
bool ParseQuoted(const std::string& text, std::size_t& pos, std::string& out)
{
    if (pos >= text.size() || text[pos] != '"') {
        return false;
    }
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"') {
            return true;
        }
        // Just two escapes exist, for the backslash and the quote; a backslash before another
        // character is kept as it stands. This undoes what Quote does.
        if (c == '\\' && pos < text.size() && (text[pos] == '\\' || text[pos] == '"')) {
            out += text[pos++];
            continue;
        }
        out += c;
    }
    return false;  // no closing quote
}

// Takes one or two hex digits per byte, separated by commas: "01,a,ff" gives 1, 10 and 255. Blanks
// are dropped first, since joined continuation lines may contain them.
bool ParseHexList(const std::string& text, std::vector<BYTE>& out)
{
    out.clear();
    std::string compact;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            compact += c;
        }
    }
    // An empty list is a value with no bytes. Without this return the loop would meet an empty
    // token and refuse the line.
    if (compact.empty()) {
        return true;
    }
    std::size_t pos = 0;
    // The test includes the end position so that a trailing comma is noticed: "01," leads to an
    // empty token there and is refused.
    while (pos <= compact.size()) {
        std::size_t comma = compact.find(',', pos);
        std::string token = compact.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (token.empty() || token.size() > 2) {
            return false;
        }
        int value = 0;
        for (char c : token) {
            int d = HexDigit(c);
            if (d < 0) {
                return false;
            }
            value = value * 16 + d;
        }
        out.push_back(static_cast<BYTE>(value));
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    return true;
}

// Parses the data part of a value line (after '='). False for a malformed line.
bool ParseData(const std::string& data, Value& value)
{
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        std::string text;
        // Anything but blanks after the closing quote makes the line malformed.
        if (!ParseQuoted(data, pos, text) || !Trim(data.substr(pos)).empty()) {
            return false;
        }
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        // The file form leaves out the terminator, which the stored bytes need: "ab" becomes 61 62
        // 00.
        value.data.push_back(0);
        return true;
    }
    if (data.compare(0, 6, "dword:") == 0) {
        std::string digits = Trim(data.substr(6));
        // Eight digits fill 32 bits, so the sum below can't overflow. Shorter forms are accepted:
        // "dword:1f" is 31.
        if (digits.empty() || digits.size() > 8) {
            return false;
        }
        DWORD number = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) {
                return false;
            }
            number = number * 16 + static_cast<DWORD>(d);
        }
        value.type = REG_DWORD;
        value.data.resize(4);
        std::memcpy(value.data.data(), &number, 4);
        return true;
    }
    if (data.compare(0, 4, "hex:") == 0) {
        value.type = REG_BINARY;
        return ParseHexList(data.substr(4), value.data);
    }
    if (data.compare(0, 4, "hex(") == 0) {
        std::size_t close = data.find(')');
        // The digits start at index 4, so a bracket at 12 or before leaves room for one to eight
        // of them. In "hex(2):41,00" it stands at 5, which gives type 2 and the bytes 41 00.
        if (close == std::string::npos || close == 4 || close > 12 || data.size() < close + 2 ||
            data[close + 1] != ':') {
            return false;
        }
        DWORD type = 0;
        for (std::size_t i = 4; i < close; ++i) {
            int d = HexDigit(data[i]);
            if (d < 0) {
                return false;
            }
            type = type * 16 + static_cast<DWORD>(d);
        }
        value.type = type;
        return ParseHexList(data.substr(close + 2), value.data);
    }
    // An unknown form is not guessed at; ParseFile counts the line as unread, and the file is then
    // copied before it is replaced.
    return false;
}

// Empty parts are dropped, so doubled or trailing backslashes make no difference. An empty path
// gives no parts, which callers treat as the starting key itself.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\') {
            if (!current.empty()) {
                parts.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        parts.push_back(current);
    }
    return parts;
}

// Sets just the link to the parent; entering the key among the parent's children is left to Child.
std::shared_ptr<Key> NewKey(const std::string& name, const std::shared_ptr<Key>& parent)
{
    auto key = std::make_shared<Key>();
    key->name = name;
    key->parent = parent;
    return key;
}

// Finds a child by its lower-case name and, if asked, creates it with the given spelling. An
// existing key keeps its old spelling. The created flag is set but not cleared, so one flag can
// serve a whole path walk.
std::shared_ptr<Key> Child(const std::shared_ptr<Key>& key, const std::string& name, bool create,
                           bool* created = nullptr)
{
    std::string lower = AsciiLower(name);
    auto it = key->children.find(lower);
    if (it != key->children.end()) {
        return it->second;
    }
    if (!create) {
        return nullptr;
    }
    auto child = NewKey(name, key);
    key->children.emplace(lower, child);
    if (created) {
        *created = true;
    }
    return child;
}

// Reads the file into the tree; the number of lines it could not read (malformed lines, values
// of a type it does not know, lines outside any usable section), and the first of them.
std::size_t ParseFile(Registry& r, std::istream& in, std::size_t* firstUnread)
{
    std::size_t unread = 0;
    // Keeps the index of the first unread line, counted from 1 for the message. When every line is
    // readable, *firstUnread is left untouched.
    auto skip = [&](std::size_t index) {
        if (unread++ == 0) {
            *firstUnread = index + 1;
        }
    };
    // The lines are gathered first because a hex list may have to look ahead and consume the lines
    // that follow it.
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    std::shared_ptr<Key> section;  // null: outside any usable section
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string text = Trim(lines[i]);
        if (text.empty() || text[0] == ';' || text == "REGEDIT4") {
            continue;
        }
        if (text[0] == '[') {
            // Cleared before the header is checked, so the values under a bad header are counted
            // as unread instead of landing in the previous key.
            section = nullptr;
            // The last bracket closes the header, since a key name may itself contain one.
            std::size_t close = text.rfind(']');
            if (close == std::string::npos) {
                skip(i);
                continue;
            }
            std::string path = text.substr(1, close - 1);
            // The section stays null here, so value lines under such an entry count as unread.
            if (!path.empty() && path[0] == '-') {
                continue;  // a deletion entry of an import file: nothing to keep
            }
            std::vector<std::string> parts = SplitPath(path);
            // A name with a NUL in it could never be asked for through the A functions.
            if (parts.empty() || path.find('\0') != std::string::npos) {
                skip(i);
                continue;
            }
            // The first part must be one of the known roots. Any other name leaves the section
            // null, and the header is counted as unread.
            for (int k = 0; k < kRootCount; ++k) {
                if (EqualsNoCase(parts[0], kRoots[k].name)) {
                    section = r.roots[k];
                }
            }
            for (std::size_t p = 1; section && p < parts.size(); ++p) {
                // Missing keys on the way are created, so a file need not list the parents of a
                // key.
                section = Child(section, parts[p], true);
            }
            if (!section) {
                skip(i);
            }
            continue;
        }
        if (!section) {
            skip(i);
            continue;
        }
        // Hex lists run on over lines that end in a backslash.
        while (!text.empty() && text.back() == '\\' && text.find("=hex") != std::string::npos &&
               i + 1 < lines.size()) {
            text.pop_back();
            text += Trim(lines[++i]);
        }
        Value value;
        std::size_t pos = 0;
        // The name stays empty for '@', which makes this the default value. A quoted empty name is
        // refused.
        if (text[0] == '@') {
            pos = 1;
        } else if (!ParseQuoted(text, pos, value.name) || value.name.empty() ||
                   value.name.find('\0') != std::string::npos) {
            skip(i);
            continue;
        }
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] != '=') {
            skip(i);
            continue;
        }
        std::string data = Trim(text.substr(pos + 1));
        if (data == "-") {
            continue;  // a deletion entry
        }
        if (!ParseData(data, value)) {
            skip(i);
            continue;
        }
        // When a name occurs twice, the later data wins, while the place and spelling of the first
        // entry are kept.
        if (Value* existing = section->FindValue(value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            section->values.push_back(std::move(value));
        }
    }
    return unread;
}

// ---- writing the file ---------------------------------------------------------------------------

std::string Quote(const std::string& text)
{
    // Writes the two escapes that ParseQuoted reads: C:\a becomes "C:\\a".
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// A REG_SZ is written as text only when the text form gives the same bytes back: one
// terminating zero at the end, no zero or line break inside.
bool PlainText(const Value& v)
{
    // Without a final zero the text form would add one on reading, so such data goes out as hex(1)
    // instead.
    if (v.data.empty() || v.data.back() != 0) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < v.data.size(); ++i) {
        BYTE c = v.data[i];
        // A zero inside would be refused or cut short by text readers, and a line break would
        // split the entry, since the file is read line by line.
        if (c == 0 || c == '\r' || c == '\n') {
            return false;
        }
    }
    return true;
}

// The line arrives with its name and type prefix already in it, so that text counts towards the
// width. Breaks fall just after a comma: with the 8 characters of "a"=hex: in front, the first
// line ends after 23 bytes, at 77 characters plus the backslash.
void WriteHex(std::string& out, std::string line, const std::vector<BYTE>& data)
{
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        line += kDigits[data[i] >> 4];
        line += kDigits[data[i] & 15];
        if (i + 1 < data.size()) {
            line += ',';
            if (line.size() > 76) {
                out += line + "\\\n";
                line = "  ";
            }
        }
    }
    // With no data this writes the bare prefix, which ParseHexList reads back as an empty value.
    out += line + "\n";
}

void WriteValue(std::string& out, const Value& v)
{
    std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
    if (v.type == REG_SZ && PlainText(v)) {
        out += line + Quote(std::string(v.data.begin(), v.data.end() - 1)) + "\n";
        return;
    }
    // A REG_DWORD of any other size can't be written as eight digits and falls through to the
    // hex(4) form, which keeps its bytes.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD number;
        std::memcpy(&number, v.data.data(), 4);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
        out += line + buffer + "\n";
        return;
    }
    if (v.type == REG_BINARY) {
        WriteHex(out, line + "hex:", v.data);
        return;
    }
    // Covers the remaining types with their number in hex, including REG_SZ data that failed
    // PlainText, so that type and bytes survive a reload.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "hex(%x):", v.type);
    WriteHex(out, line + buffer, v.data);
}

void WriteKey(std::string& out, const std::string& path, const Key& key)
{
    // An ordinary key is written even when it has no values, or an empty key would vanish on
    // reload. Roots exist anyway and get a section just when they hold values.
    if (!key.root || !key.values.empty()) {
        out += "[" + path + "]\n";
        // The default value comes first, as regedit writes it.
        for (const Value& v : key.values) {
            if (v.name.empty()) {
                WriteValue(out, v);
            }
        }
        for (const Value& v : key.values) {
            if (!v.name.empty()) {
                WriteValue(out, v);
            }
        }
        out += "\n";
    }
    // The map is ordered by lower-case name, but the path uses the spelling the key was created
    // with.
    for (const auto& [lower, child] : key.children) {
        WriteKey(out, path + "\\" + child->name, *child);
    }
}

// Creates the folders above the file one level at a time: for /a/b/r.reg it makes /a and then
// /a/b. A file without a folder part, or directly under /, needs none.
bool MakeFolders(const std::string& file)
{
    std::string::size_type slash = file.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    std::string folder = file.substr(0, slash);
    // Starts at 1 so that the leading slash of an absolute path doesn't yield an empty folder
    // name.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            std::string part = folder.substr(0, pos);
            // A folder that exists already is the normal case, not a failure.
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

// Copies the file as it is to the first free "<file>.unread", "<file>.unread.2", ...
bool KeepOriginal(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        return true;  // gone meanwhile: nothing to keep
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int n = 1; n < 1000; ++n) {
        std::string copy = fileName + ".unread" + (n == 1 ? std::string() : "." + std::to_string(n));
        struct stat st;
        // An earlier copy is left alone and the next number is tried. After 999 taken names the
        // function fails, and SaveLocked then leaves the registry file as it is.
        if (stat(copy.c_str(), &st) == 0) {
            continue;
        }
        FILE* file = std::fopen(copy.c_str(), "wb");
        if (file == nullptr) {
            return false;
        }
        bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
        // fclose comes first in the expression so that it runs even after a short write; it also
        // reports errors that appear when the buffer is flushed.
        return std::fclose(file) == 0 && ok;
    }
    return false;
}

// The caller holds the lock and has loaded the tree, since the roots are dereferenced here. A
// failure at any step leaves the old file in place.
bool SaveLocked(Registry& r)
{
    // A file with lines that could not be read is never written over before it is kept aside.
    if (r.keepOriginal) {
        if (!KeepOriginal(r.fileName)) {
            return false;
        }
        // Cleared after the copy has succeeded; if it fails, the next save tries again before it
        // writes anything.
        r.keepOriginal = false;
    }
    std::string out = "REGEDIT4\n\n";
    for (int k = 0; k < kRootCount; ++k) {
        WriteKey(out, kRoots[k].name, *r.roots[k]);
    }
    if (!MakeFolders(r.fileName)) {
        return false;
    }
    static std::atomic<unsigned> counter{0};
    // The process id and counter keep simultaneous saves apart. The temporary file lies beside the
    // real one because a rename replaces the target in one step just within a single file system.
    std::string temp = r.fileName + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    ok = std::fclose(file) == 0 && ok;
    // A partly written temporary file is removed and does not replace the registry.
    if (!ok || std::rename(temp.c_str(), r.fileName.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// ---- loading and handles ------------------------------------------------------------------------

std::vector<std::string> PathOf(const std::shared_ptr<Key>& key, int* rootIndex)
{
    // Climbs from the key to its root and puts each name in front, so the parts end up in top-down
    // order without the root's name. The root index stays -1 when the chain is broken or ends at a
    // root that is no longer current.
    std::vector<std::string> parts;
    std::shared_ptr<Key> k = key;
    while (k && !k->root) {
        parts.insert(parts.begin(), k->name);
        k = k->parent.lock();
    }
    *rootIndex = -1;
    Registry& r = TheRegistry();
    for (int i = 0; i < kRootCount; ++i) {
        if (k && k == r.roots[i]) {
            *rootIndex = i;
        }
    }
    return parts;
}

void LoadLocked(Registry& r, const std::string& fileName)
{
    // Open handles keep naming the same keys across a reload: each is looked up again by path.
    std::vector<std::pair<int, std::vector<std::string>>> paths;
    std::vector<uintptr_t> order;
    // The paths must be taken before the roots are replaced below, because PathOf compares against
    // the current ones. A deleted key gets root -1, while a handle on a root itself has a valid
    // index and an empty path.
    for (auto& [value, open] : r.handles) {
        int root = -1;
        std::vector<std::string> path = open.key->deleted ? std::vector<std::string>() : PathOf(open.key, &root);
        if (open.key->deleted) {
            root = -1;
        }
        paths.emplace_back(root, path);
        order.push_back(value);
    }
    for (int k = 0; k < kRootCount; ++k) {
        if (r.roots[k]) {
            r.roots[k]->deleted = true;
        }
        r.roots[k] = NewKey(kRoots[k].name, nullptr);
        r.roots[k]->root = true;
    }
    // Remembered even if the file doesn't exist: the tree is then empty, and the first change
    // creates the file.
    r.fileName = fileName;
    r.keepOriginal = false;
    std::ifstream in(fileName, std::ios::binary);
    if (in) {
        std::size_t first = 0;
        std::size_t unread = ParseFile(r, in, &first);
        if (unread > 0) {
            r.keepOriginal = true;
            std::fprintf(stderr,
                         "registry: %zu line%s of %s could not be read (the first is line %zu); the file as it is "
                         "will be kept as %s.unread before it is next written\n",
                         unread, unread == 1 ? "" : "s", fileName.c_str(), first, fileName.c_str());
        }
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        OpenKey& open = r.handles[order[i]];
        std::shared_ptr<Key> key = paths[i].first >= 0 ? r.roots[paths[i].first] : nullptr;
        for (const std::string& part : paths[i].second) {
            // Looks up without creating, so a key absent from the new file is not brought back.
            // Its handle stays in the table and reports ERROR_KEY_DELETED until it is closed.
            key = key ? Child(key, part, false) : nullptr;
        }
        if (key) {
            // The handle value and its access rights are kept; just the key behind them changes.
            open.key = key;
        } else {
            open.key->deleted = true;
        }
    }
    r.loaded = true;
}

// Loads the file on first use, and again when the environment names another file.
void EnsureLoaded(Registry& r)
{
    // The name is worked out on each call, so a changed environment variable takes effect at the
    // next access. Edits made to the same file from outside are not noticed here; ReloadRegistry
    // picks those up.
    std::string fileName = standin::RegistryFileName();
    if (!r.loaded || fileName != r.fileName) {
        LoadLocked(r, fileName);
    }
}

// Rights of the predefined roots, which are used without being opened. While writes are denied
// they get KEY_READ instead.
constexpr REGSAM kAllAccess = 0xFFFFFFFF;
// The access rights that change something: values, subkeys, deletion, security.
constexpr REGSAM kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000 | 0x00040000 | 0x00080000;
std::atomic<bool> g_denyWrites{false};

// Looks at the rights a caller asks for when opening. A handle opened before the denial keeps the
// rights it was given.
bool WritesDenied(REGSAM access) { return g_denyWrites.load() && (access & kWriteAccess) != 0; }

// Resolves a key handle (predefined root or opened key). Sets *error on failure.
std::shared_ptr<Key> Resolve(Registry& r, HKEY handle, REGSAM* access, LONG* error)
{
    // The predefined handles are constants and have no entry in the handle table, so they are
    // matched first.
    for (int k = 0; k < kRootCount; ++k) {
        if (handle == kRoots[k].handle) {
            *access = g_denyWrites.load() ? KEY_READ : kAllAccess;
            return r.roots[k];
        }
    }
    auto it = r.handles.find(reinterpret_cast<uintptr_t>(handle));
    if (it == r.handles.end()) {
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (it->second.key->deleted) {
        *error = ERROR_KEY_DELETED;
        return nullptr;
    }
    *access = it->second.access;
    return it->second.key;
}

// All the needed bits must be present: a handle opened with KEY_SET_VALUE alone can't be used to
// query.
bool Granted(REGSAM access, REGSAM need) { return (access & need) == need; }

// The key behind an open handle, checked for the access a call needs. The caller holds the
// registry's lock.
LONG ResolveFor(Registry& r, HKEY handle, REGSAM needed, std::shared_ptr<Key>* key)
{
    EnsureLoaded(r);
    REGSAM access = 0;
    LONG error = ERROR_SUCCESS;
    *key = Resolve(r, handle, &access, &error);
    if (!*key) {
        return error;
    }
    // On ERROR_ACCESS_DENIED the key pointer is already filled in, so callers must go by the
    // return value and not by the pointer.
    return Granted(access, needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}


// Gives 0x1002, then 0x1006 and so on. Values are not used again, so a closed handle can't come to
// name a different key.
HKEY NewHandle(Registry& r, const std::shared_ptr<Key>& key, REGSAM access)
{
    uintptr_t value = r.nextHandle;
    r.nextHandle += 4;
    r.handles[value] = OpenKey{key, access};
    return reinterpret_cast<HKEY>(value);
}


// Every change is written out at once; a file that cannot be written is reported, while the
// change itself stays in effect for this process.
LONG Persist(Registry& r) { return SaveLocked(r) ? ERROR_SUCCESS : ERROR_CANTWRITE; }

}  // namespace
}  // namespace qx4r_platform_detail

using namespace qx4r_platform_detail;

namespace standin {

// Acts on later opens and at once on the predefined roots.
void DenyRegistryWrites(bool deny) { g_denyWrites.store(deny); }

std::string RegistryFileName()
{
    bool found = false;
    std::string name = GetEnvironment("QX4R_REGISTRY", &found);
    // An empty variable counts as unset, so the default under the workstation's folder is used.
    if (found && !name.empty()) {
        return name;
    }
    return WorkstationRoot() + "/registry.reg";
}

void ReloadRegistry()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // Replaces the whole tree with the file's content, including any change that could not be
    // saved. Open handles are carried over by path.
    LoadLocked(r, RegistryFileName());
}

bool SaveRegistry()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    EnsureLoaded(r);
    return SaveLocked(r);
}

}  // namespace standin

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    (void)options;
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    EnsureLoaded(r);
    REGSAM parentAccess = 0;
    LONG error = ERROR_SUCCESS;
    std::shared_ptr<Key> k = Resolve(r, key, &parentAccess, &error);
    if (!k) {
        return error;
    }
    // Subkey paths are relative to the given key, so a leading backslash is an error, although
    // SplitPath would simply drop it.
    if (subKey != nullptr && subKey[0] == '\\') {
        return ERROR_BAD_PATHNAME;
    }
    if (WritesDenied(access)) {
        return ERROR_ACCESS_DENIED;
    }
    // A null or empty subkey skips the loop and yields another handle to the same key, with the
    // access asked for here.
    for (const std::string& part : SplitPath(subKey ? subKey : "")) {
        k = Child(k, part, false);
        if (!k) {
            return ERROR_FILE_NOT_FOUND;
        }
    }
    *result = NewHandle(r, k, access);
    return ERROR_SUCCESS;
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                            REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                            LPDWORD disposition)
{
    (void)reserved;
    (void)className;
    (void)options;
    (void)security;
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    EnsureLoaded(r);
    REGSAM parentAccess = 0;
    LONG error = ERROR_SUCCESS;
    std::shared_ptr<Key> k = Resolve(r, key, &parentAccess, &error);
    if (!k) {
        return error;
    }
    if (subKey != nullptr && subKey[0] == '\\') {
        return ERROR_BAD_PATHNAME;
    }
    if (WritesDenied(access)) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<std::string> parts = SplitPath(subKey ? subKey : "");
    // Find how much of the path exists before creating anything.
    std::shared_ptr<Key> walk = k;
    // This first walk creates nothing, so a refusal for lack of rights doesn't leave half a path
    // behind.
    bool missing = false;
    for (const std::string& part : parts) {
        walk = Child(walk, part, false);
        if (!walk) {
            missing = true;
            break;
        }
    }
    // The right to create subkeys matters only if something has to be created; opening an existing
    // path works without it.
    if (missing && !Granted(parentAccess, KEY_CREATE_SUB_KEY)) {
        return ERROR_ACCESS_DENIED;
    }
    bool created = false;
    // With A present, "A\B\C" creates B and C and reports a new key. One save after the loop
    // covers both.
    for (const std::string& part : parts) {
        k = Child(k, part, true, &created);
    }
    *result = NewHandle(r, k, access);
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    if (created) {
        LONG saved = Persist(r);
        if (saved != ERROR_SUCCESS) {
            // A caller that gets an error has no handle to close, so the new one is withdrawn. The
            // keys stay in the tree, and a second call would find them as existing.
            r.handles.erase(reinterpret_cast<uintptr_t>(*result));
            *result = nullptr;
            return saved;
        }
    }
    return ERROR_SUCCESS;
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size)
{
    if (reserved != nullptr || (data != nullptr && size == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    std::shared_ptr<Key> k;
    if (LONG error = ResolveFor(r, key, KEY_QUERY_VALUE, &k); error != ERROR_SUCCESS) {
        return error;
    }
    // A null name asks for the default value, just as an empty one does.
    Value* v = k->FindValue(name ? name : "");
    if (v == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type) {
        *type = v->type;
    }
    DWORD needed = static_cast<DWORD>(v->data.size());
    // Without a buffer the call succeeds and reports type and size, so a caller can allocate and
    // ask again.
    if (data == nullptr) {
        if (size) {
            *size = needed;
        }
        return ERROR_SUCCESS;
    }
    // Too small a buffer is left untouched and the needed size is reported; the type has been
    // filled in by then. Three bytes of data with a size of 2 give ERROR_MORE_DATA and 3.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (needed) {
        std::memcpy(data, v->data.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    (void)reserved;
    if (data == nullptr && size != 0) {
        return ERROR_NOACCESS;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    std::shared_ptr<Key> k;
    if (LONG error = ResolveFor(r, key, KEY_SET_VALUE, &k); error != ERROR_SUCCESS) {
        return error;
    }
    std::vector<BYTE> bytes(data, data + size);
    // The text "ab" passed with size 2 is stored as three bytes. Other types, REG_MULTI_SZ among
    // them, are stored exactly as given.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && (bytes.empty() || bytes.back() != 0)) {
        // A text stored without its terminator would be read back unterminated.
        bytes.push_back(0);
    }
    std::string valueName = name ? name : "";
    // Replacing a value keeps its place in the enumeration and the spelling it was first stored
    // with.
    if (Value* v = k->FindValue(valueName)) {
        v->type = type;
        v->data = std::move(bytes);
    } else {
        k->values.push_back(Value{valueName, type, std::move(bytes)});
    }
    return Persist(r);
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    std::shared_ptr<Key> k;
    if (LONG error = ResolveFor(r, key, KEY_SET_VALUE, &k); error != ERROR_SUCCESS) {
        return error;
    }
    std::string valueName = name ? name : "";
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
        if (EqualsNoCase(it->name, valueName)) {
            k->values.erase(it);
            // Returns at once, since the erase has made the iterator invalid. Nothing is written
            // when the name is not found.
            return Persist(r);
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    EnsureLoaded(r);
    REGSAM access = 0;
    LONG error = ERROR_SUCCESS;
    std::shared_ptr<Key> k = Resolve(r, key, &access, &error);
    if (!k) {
        return error;
    }
    if (subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (subKey[0] == '\\') {
        return ERROR_BAD_PATHNAME;
    }
    for (const std::string& part : SplitPath(subKey)) {
        k = Child(k, part, false);
        if (!k) {
            return ERROR_FILE_NOT_FOUND;
        }
    }
    // An empty subkey leaves k at the handle's own key, so this can be a root, which must stay.
    if (k->root) {
        return ERROR_ACCESS_DENIED;
    }
    if (!k->children.empty()) {
        return ERROR_ACCESS_DENIED;  // NT deletes only keys without subkeys
    }
    // The parent holds its children by lower-case name. Erasing the entry doesn't free the key
    // yet, because k still refers to it.
    if (auto parent = k->parent.lock()) {
        parent->children.erase(AsciiLower(k->name));
    }
    // Handles that are still open on the key now get ERROR_KEY_DELETED, and a reload doesn't
    // attach them to a new key of the same name.
    k->deleted = true;
    return Persist(r);
}

LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPSTR className, LPDWORD classSize, void* lastWrite)
{
    if (name == nullptr || nameSize == nullptr || reserved != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    std::shared_ptr<Key> k;
    if (LONG error = ResolveFor(r, key, KEY_ENUMERATE_SUB_KEYS, &k); error != ERROR_SUCCESS) {
        return error;
    }
    if (index >= k->children.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    // The index counts in lower-case name order, so creating or deleting a subkey between calls
    // shifts the ones after it. A caller that deletes while enumerating should keep asking for
    // index 0.
    auto it = k->children.begin();
    std::advance(it, index);
    const std::string& childName = it->second->name;
    // On entry the size counts the terminator, on return it doesn't: the name "abc" needs 4 and
    // reports 3.
    if (*nameSize <= childName.size()) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, childName.c_str(), childName.size() + 1);
    *nameSize = static_cast<DWORD>(childName.size());
    // Key classes are not stored, so the class comes back as an empty text of length zero.
    if (className && classSize && *classSize > 0) {
        className[0] = 0;
    }
    if (classSize) {
        *classSize = 0;
    }
    if (lastWrite) {
        std::memset(lastWrite, 0, 8);  // a FILETIME
    }
    return ERROR_SUCCESS;
}

LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (name == nullptr || nameSize == nullptr || reserved != nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    std::shared_ptr<Key> k;
    if (LONG error = ResolveFor(r, key, KEY_QUERY_VALUE, &k); error != ERROR_SUCCESS) {
        return error;
    }
    // Values are numbered in creation order. After a reload that is the order in the file, where
    // WriteKey puts the default value first.
    if (index >= k->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const Value& v = k->values[index];
    if (*nameSize <= v.name.size()) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameSize = static_cast<DWORD>(v.name.size());
    if (type) {
        *type = v.type;
    }
    DWORD needed = static_cast<DWORD>(v.data.size());
    // Name and type have been delivered by now, so a call without a data buffer still succeeds and
    // adds just the size.
    if (data == nullptr) {
        if (dataSize) {
            *dataSize = needed;
        }
        return ERROR_SUCCESS;
    }
    // The name has already been copied and its size updated when this fails, so a retry must set
    // the name size again.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) {
        std::memcpy(data, v.data.data(), needed);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG WINAPI RegFlushKey(HKEY key)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    EnsureLoaded(r);
    REGSAM access = 0;
    LONG error = ERROR_SUCCESS;
    if (!Resolve(r, key, &access, &error)) {
        return error;
    }
    // Changes are written as they happen, so this is mainly of use for trying again after a failed
    // save. Any valid handle will do, and the whole registry is written, not just that key.
    return Persist(r);
}

LONG WINAPI RegCloseKey(HKEY key)
{
    // Closing a predefined root succeeds and has no effect; the root remains usable.
    for (int k = 0; k < kRootCount; ++k) {
        if (key == kRoots[k].handle) {
            return ERROR_SUCCESS;
        }
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    // The erase count tells whether the handle was open, so closing it twice fails the second
    // time. The key itself remains in the tree, unless it was deleted and this was its last
    // reference.
    return r.handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"
