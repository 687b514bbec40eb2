// The registry: Win32 call rules, case handling and the REGEDIT4 file behind it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "registry_names.h"
#include "standin/standin.h"
#include "workstation_folder.h"

namespace {

// Checks the registry calls against a REGEDIT4 text file that belongs to the running test. Values
// go in through the Win32 calls, and the tests then read the file as text or reload it to see what
// really reached it. In the other direction, tests write a file by hand, call ReloadRegistry and
// query the outcome; without the reload, they could be looking at the tree held in memory. The
// fixture's helpers create and open keys and read values back, and each opened handle is the
// caller's to close.
std::vector<BYTE> Bytes(const std::string& text, bool terminator)
{
    std::vector<BYTE> out(text.begin(), text.end());
    if (terminator) {
        out.push_back(0);
    }
    return out;
}

std::vector<BYTE> DwordBytes(DWORD value)
{
    // The bytes are in memory order, which is how a REG_DWORD is passed to and returned from the
    // registry calls.
    std::vector<BYTE> out(4);
    std::memcpy(out.data(), &value, 4);
    return out;
}

// Gives each test its own registry file, which does not exist until something is written. The
// helpers work below HKEY_LOCAL_MACHINE.
class RegistryTest : public ::testing::Test {
protected:
    HKEY Create(const char* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        // A failure here is recorded but does not stop the test; the caller then goes on with a
        // null key.
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    void Set(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data)
    {
        // The assertion leaves only this helper, not the test that called it. The size is that of
        // the vector, so a terminator counts if the caller added one.
        ASSERT_EQ(RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    }
    // Reads a value back in full: its type and bytes.
    static bool Query(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data)
    {
        // The first call passes no buffer and only learns the size; the second fetches the bytes.
        // The value must not change in between, which the final size comparison checks.
        DWORD size = 0;
        if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
            return false;
        }
        data->assign(size, 0);
        return RegQueryValueExA(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS &&
               size == data->size();
    }
    static HKEY Open(const char* path, REGSAM access = KEY_READ)
    {
        // Each kind of failure becomes null, so tests that need the exact error code call
        // RegOpenKeyExA themselves.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &key) != ERROR_SUCCESS) {
            return nullptr;
        }
        return key;
    }

    WorkstationFolder folder_;
};

struct TypedValue {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
};

TEST_F(RegistryTest, EveryTypeSurvivesTheFileAndIsWrittenAsRegeditWritesIt)
{
    std::vector<BYTE> binary;
    // Seventy bytes are enough to make the written list run over several lines. The values wrap at
    // 256: entry 37 is 259 and is stored as 3.
    for (int i = 0; i < 70; ++i) {
        binary.push_back(static_cast<BYTE>(i * 7));
    }
    // Chosen so that each form of writing is needed. Some types have a readable form, but only for
    // data that fits it: a REG_DWORD of two bytes and a text with a line break have to fall back
    // to a byte list.
    const std::vector<TypedValue> values = {
        {"", REG_SZ, Bytes("default text", true)},
        {"Dword", REG_DWORD, DwordBytes(0xabcd)},
        {"Text", REG_SZ, Bytes("C:\\dir \"quoted\"", true)},
        {"Empty", REG_SZ, Bytes("", true)},
        {"Expand", REG_EXPAND_SZ, Bytes("%SystemRoot%\\x", true)},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
        {"Binary", REG_BINARY, binary},
        {"Quad", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"ShortDword", REG_DWORD, {1, 2}},
        {"TextWithBreak", REG_SZ, Bytes("line1\nline2", true)},
        {"Name \"with\" \\ quotes", REG_DWORD, DwordBytes(7)},
    };
    HKEY key = Create("SOFTWARE\\Qx4rTest\\Types");
    for (const TypedValue& v : values) {
        Set(key, v.name, v.type, v.data);
    }
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    std::string text = WorkstationFolder::ReadText(folder_.RegistryPath());
    // Searching backwards from position 0 can match only at the start, so this tests that the file
    // begins with the header.
    EXPECT_EQ(text.rfind("REGEDIT4\n\n", 0), 0u) << text;
    // The value with the empty name is the key's default and is written as an at sign, straight
    // after the section line.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qx4rTest\\Types]\n@=\"default text\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"Dword\"=dword:0000abcd\n"), std::string::npos);
    // Backslashes and quotes are each escaped with a backslash in the file, in value names as well
    // as in texts.
    EXPECT_NE(text.find("\n\"Text\"=\"C:\\\\dir \\\"quoted\\\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"Empty\"=\"\"\n"), std::string::npos);
    // The number in brackets is the type in hex, so type 11 below appears as b. The list holds the
    // raw bytes: 25 and 53 are the codes of the percent sign and the capital S.
    EXPECT_NE(text.find("\n\"Expand\"=hex(2):25,53,"), std::string::npos);
    EXPECT_NE(text.find("\n\"Multi\"=hex(7):61,00,62,63,00,00\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"Binary\"=hex:00,07,0e,"), std::string::npos);
    EXPECT_NE(text.find(",\\\n  "), std::string::npos) << "long byte lists continue on the next line";
    EXPECT_NE(text.find("\n\"Quad\"=hex(b):01,02,03,04,05,06,07,08\n"), std::string::npos);
    // The type is kept in the brackets although the data is too short for the dword form;
    // otherwise it would come back as plain binary.
    EXPECT_NE(text.find("\n\"ShortDword\"=hex(4):01,02\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"TextWithBreak\"=hex(1):"), std::string::npos);
    EXPECT_NE(text.find("\n\"Name \\\"with\\\" \\\\ quotes\"=dword:00000007\n"), std::string::npos);
    // Keys that exist only as parents get a section of their own, even without values.
    for (const std::string& line : {std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE]"),
                                    std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qx4rTest]")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }

    // Drops the tree in memory, so the comparison below is against what was parsed from the file.
    // All handles to these keys were closed before.
    standin::ReloadRegistry();
    key = Open("SOFTWARE\\Qx4rTest\\Types");
    ASSERT_NE(key, nullptr);
    for (const TypedValue& v : values) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_TRUE(Query(key, v.name, &type, &data)) << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        EXPECT_EQ(data, v.data) << v.name;
    }
    RegCloseKey(key);
    // Writing the reloaded tree gives the same file: nothing was lost or changed on the way.
    ASSERT_TRUE(standin::SaveRegistry());
    // Catches losses that the queries could miss, such as a changed order or a changed spelling of
    // a name.
    EXPECT_EQ(WorkstationFolder::ReadText(folder_.RegistryPath()), text);
}

TEST_F(RegistryTest, NamesAreFoundWithoutRegardToCaseAndKeepTheirCase)
{
    HKEY key = Create("Software\\MixedCase\\Sub");
    Set(key, "ValueName", REG_DWORD, DwordBytes(5));
    Set(key, "VALUENAME", REG_DWORD, DwordBytes(6));  // the same value: replaced, case kept
    RegCloseKey(key);

    HKEY upper = Open("SOFTWARE\\MIXEDCASE\\sub");
    ASSERT_NE(upper, nullptr);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(Query(upper, "valuename", &type, &data));
    EXPECT_EQ(data, DwordBytes(6));
    char name[64];
    // The size goes in as the room available and comes back as the length of the name, so it is
    // set again before it is used for the next successful call.
    DWORD nameSize = sizeof name;
    ASSERT_EQ(RegEnumValueA(upper, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "ValueName");
    // Only one value exists: the second spelling replaced the data of the first and added no
    // entry.
    EXPECT_EQ(RegEnumValueA(upper, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(upper);

    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\mixedcase", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &again, &disposition),
              ERROR_SUCCESS);
    // The differently spelled path must find the existing key. Otherwise there would be two keys
    // that no caller could tell apart.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    nameSize = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(again, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Sub");
    RegCloseKey(again);
    // The spelling used when the keys were created is what reaches the file, although they were
    // opened with others since.
    EXPECT_NE(WorkstationFolder::ReadText(folder_.RegistryPath()).find("[HKEY_LOCAL_MACHINE\\Software\\MixedCase\\Sub]"),
              std::string::npos);
}

TEST_F(RegistryTest, HandWrittenFileWithMalformedLinesKeepsEverythingWellFormed)
{
    // Mixes good lines with one example of each fault: an open quote, wrong digits, nine digits, a
    // bad byte, an unknown type, a line without an equals sign, an open section header and an
    // unknown root key. Lines end in carriage return and line feed, which must not end up in the
    // values.
    WorkstationFolder::WriteText(folder_.RegistryPath(),
                                 "REGEDIT4\r\n"
                                 "\r\n"
                                 "; a comment\r\n"
                                 "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\qx4r\\OpenGL]\r\n"
                                 "\"NumberOfBuffers\"=dword:00000008\r\n"
                                 "\"Broken=dword:00000001\r\n"
                                 "\"BadDigits\"=dword:zz\r\n"
                                 "\"TooLong\"=dword:123456789\r\n"
                                 "garbage without equals\r\n"
                                 "\"BadHex\"=hex:01,02,zzz\r\n"
                                 "\"Unknown\"=qword:1\r\n"
                                 "\"DumpFileName\"=\"C:\\\\temp\\\\dump.log\"\r\n"
                                 "\"Long\"=hex:00,01,02,\\\r\n"
                                 "  03,04\r\n"
                                 "@=\"the default\"\r\n"
                                 "\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Unclosed\r\n"
                                 "\"AfterUnclosed\"=dword:00000001\r\n"
                                 "[HKEY_NOWHERE\\Somewhere]\r\n"
                                 "\"Lost\"=dword:00000002\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Second]\r\n"
                                 "\"Tail\"=\"end\"\r\n");
    standin::ReloadRegistry();

    // The path comes from the shared header and must match the section written above, whatever the
    // case of its letters.
    HKEY key = Open(QX4R_OPENGL_OPTIONS_KEY);
    ASSERT_NE(key, nullptr);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(Query(key, "NumberOfBuffers", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, DwordBytes(8));
    ASSERT_TRUE(Query(key, "DumpFileName", &type, &data));
    EXPECT_EQ(data, Bytes("C:\\temp\\dump.log", true));
    // The backslash at the end of the line joins the next one, so the value has five bytes and not
    // three.
    ASSERT_TRUE(Query(key, "Long", &type, &data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(data, (std::vector<BYTE>{0, 1, 2, 3, 4}));
    // A null name asks for the default value, the same one that the at sign sets in the file.
    ASSERT_TRUE(Query(key, nullptr, &type, &data));
    EXPECT_EQ(data, Bytes("the default", true));
    // The first five are faulty lines of this section. The last two are sound lines that follow a
    // broken header and must not fall back to the key that was open before.
    for (const char* bad : {"Broken", "BadDigits", "TooLong", "BadHex", "Unknown", "AfterUnclosed", "Lost"}) {
        EXPECT_FALSE(Query(key, bad, &type, &data)) << bad;
    }
    RegCloseKey(key);

    // Values after a broken section header belong to no key.
    EXPECT_EQ(Open("Unclosed"), nullptr);
    // The next sound header ends the skipping, and nothing from the skipped lines may turn up
    // under it.
    HKEY second = Open("Second");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Query(second, "Tail", &type, &data));
    EXPECT_EQ(data, Bytes("end", true));
    EXPECT_FALSE(Query(second, "Lost", &type, &data));
    EXPECT_FALSE(Query(second, "AfterUnclosed", &type, &data));
    RegCloseKey(second);
}

TEST_F(RegistryTest, LinesThatCannotBeReadAreKeptAsideBeforeTheFileIsWrittenOver)
{
    // Two lines cannot be read: one has an unknown type, the other ends in the middle of a string
    // and of the file. A write from memory alone would lose both.
    const std::string original =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Kept]\n\"Good\"=dword:00000001\n\"Future\"=qword:1\n"
        "\"Cut\"=\"half a str";
    WorkstationFolder::WriteText(folder_.RegistryPath(), original);
    standin::ReloadRegistry();
    HKEY key = Open("Kept", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    // Setting a value writes the file, and this is the first write after the unreadable lines were
    // met, so the copy has to be made now.
    Set(key, "New", REG_DWORD, DwordBytes(2));
    EXPECT_EQ(WorkstationFolder::ReadText(folder_.RegistryPath() + ".unread"), original)
        << "the file as it was, before the first write";
    std::string written = WorkstationFolder::ReadText(folder_.RegistryPath());
    EXPECT_NE(written.find("\"Good\"=dword:00000001"), std::string::npos);
    EXPECT_NE(written.find("\"New\"=dword:00000002"), std::string::npos);

    // Later writes leave the kept copy alone; a second unreadable file gets a copy of its own.
    Set(key, "Newer", REG_DWORD, DwordBytes(3));
    EXPECT_EQ(WorkstationFolder::ReadText(folder_.RegistryPath() + ".unread"), original);
    RegCloseKey(key);
    // Replaces the file behind the registry's back, so a reload is needed before the save; the old
    // tree would be written otherwise.
    WorkstationFolder::WriteText(folder_.RegistryPath(), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Kept]\nbroken\n");
    standin::ReloadRegistry();
    ASSERT_TRUE(standin::SaveRegistry());
    // The first copy keeps its name and contents, and the second gets a number: .unread, then
    // .unread.2.
    EXPECT_EQ(WorkstationFolder::ReadText(folder_.RegistryPath() + ".unread.2"),
              "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Kept]\nbroken\n");
    EXPECT_EQ(WorkstationFolder::ReadText(folder_.RegistryPath() + ".unread"), original);

    // A file read in full is written over without a copy.
    standin::ReloadRegistry();
    ASSERT_TRUE(standin::SaveRegistry());
    // The save before wrote a file that can be read in full, so reloading and saving it gives no
    // reason for a third copy.
    EXPECT_FALSE(std::filesystem::exists(folder_.RegistryPath() + ".unread.3"));
}

TEST_F(RegistryTest, NamesWithANulInsideAreNotRead)
{
    // Such a name could never be asked for: enumeration would offer a name no query finds.
    const char text[] = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\N]\n\"Bad\0Name\"=dword:00000001\n"
                        "[HKEY_LOCAL_MACHINE\\N\\Sub\0Key]\n\"Inside\"=dword:00000002\n";
    // The explicit length keeps the zero bytes in the text; built from the pointer alone, the
    // string would end at the first one.
    WorkstationFolder::WriteText(folder_.RegistryPath(), std::string(text, sizeof(text) - 1));
    standin::ReloadRegistry();
    HKEY key = Open("N");
    ASSERT_NE(key, nullptr);
    char name[64];
    DWORD size = sizeof(name);
    // The key itself is read, but it has neither a value nor a subkey: both the value name and the
    // section name were refused whole, not cut at the zero byte.
    EXPECT_EQ(RegEnumValueA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    size = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, FilesThatAreNotRegistriesGiveAnEmptyRegistryWithoutCrashing)
{
    // An empty file, binary bytes, stray brackets and quotes, and type numbers that are wrong or
    // cut off. Only the last one holds a usable section line.
    for (const std::string& text : {std::string(), std::string("\0\0\xff\xfe[", 5), std::string("[[[]]]\n\"=\n@\n"),
                                    std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex(zz):00\n\"w\"=hex(")}) {
        WorkstationFolder::WriteText(folder_.RegistryPath(), text);
        standin::ReloadRegistry();
        HKEY key = Open("A");
        // Whether the key exists depends on the input, and both outcomes are accepted. If it does,
        // its faulty values must not be there.
        if (key != nullptr) {
            DWORD type = 0;
            std::vector<BYTE> data;
            EXPECT_FALSE(Query(key, "v", &type, &data));
            EXPECT_FALSE(Query(key, "w", &type, &data));
            RegCloseKey(key);
        }
    }
}

// One call of RegQueryValueExA on the same stored text: what is passed in, the expected code, and
// the size the call should leave behind.
struct QueryCase {
    const char* label;
    bool passData;
    DWORD bufferSize;
    LONG result;
    DWORD sizeAfter;
};

TEST_F(RegistryTest, QueryFollowsTheWin32SizeRules)
{
    HKEY key = Create("SOFTWARE\\Sizes");
    // Set without its terminator: stored with one, so the size is 6.
    ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("hello"), 5), ERROR_SUCCESS);
    // The size reported is 6 in every row, on success and on failure, so a caller can always learn
    // how much room to provide. A missing buffer is a plain question for the size; a buffer that
    // is too small gives ERROR_MORE_DATA.
    const QueryCase cases[] = {
        {"size only", false, 0, ERROR_SUCCESS, 6},
        {"size only ignores the given size", false, 100, ERROR_SUCCESS, 6},
        {"buffer too small", true, 5, ERROR_MORE_DATA, 6},
        {"empty buffer", true, 0, ERROR_MORE_DATA, 6},
        {"exact buffer", true, 6, ERROR_SUCCESS, 6},
        {"larger buffer", true, 64, ERROR_SUCCESS, 6},
    };
    for (const QueryCase& c : cases) {
        char buffer[64];
        std::memset(buffer, 'x', sizeof buffer);
        DWORD size = c.bufferSize;
        DWORD type = 0;
        LONG result = RegQueryValueExA(key, "Text", nullptr, &type,
                                       c.passData ? reinterpret_cast<BYTE*>(buffer) : nullptr, &size);
        EXPECT_EQ(result, c.result) << c.label;
        EXPECT_EQ(size, c.sizeAfter) << c.label;
        // The type is reported even when the data did not fit.
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << c.label;
        if (result == ERROR_SUCCESS && c.passData) {
            EXPECT_STREQ(buffer, "hello") << c.label;
        }
    }
    DWORD size = 4;
    BYTE buffer[4];
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    // A buffer without a size gives the call no way to know how much it may write, so it is
    // refused before anything is copied.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    // The reserved argument must be null; even a pointer to a zero is refused.
    EXPECT_EQ(RegQueryValueExA(key, "Text", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, WrongHandlesAndMissingKeysFailWithTheirCodes)
{
    // Starts non-null so that the check below proves the failed open cleared it, and no caller
    // keeps an old handle by mistake.
    HKEY result = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\NoSuchKey", 0, KEY_READ, &result), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(result, nullptr);

    HKEY key = Create("SOFTWARE\\Handles");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle is invalid from then on, for closing again as well as for the query, set and
    // open below.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    DWORD value = 1;
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234567))), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // predefined keys stay open
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced)
{
    RegCloseKey(Create("SOFTWARE\\Rights"));
    HKEY reader = Open("SOFTWARE\\Rights", KEY_READ);
    ASSERT_NE(reader, nullptr);
    DWORD value = 1;
    // The right is checked on the handle, not on the key: the same write succeeds further down
    // through a handle opened for writing.
    EXPECT_EQ(RegSetValueExA(reader, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExA(reader, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    HKEY writer = Open("SOFTWARE\\Rights", KEY_WRITE);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(RegSetValueExA(writer, "x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
    DWORD size = 0;
    // Writing does not include reading, so even asking for the size of the value just set is
    // refused.
    EXPECT_EQ(RegQueryValueExA(writer, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
}

TEST_F(RegistryTest, CreateMakesThePathAndReportsTheDisposition)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    // Only the last part of the path decides the answer. On the second call the whole path exists,
    // and the key is reported as opened.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    // B was named only as a step on the way to C, yet it is a key like the others and can be
    // opened and used as a starting point.
    HKEY middle = Open("SYSTEM\\A\\B");
    ASSERT_NE(middle, nullptr);
    // Relative to an opened key.
    HKEY c = nullptr;
    EXPECT_EQ(RegOpenKeyExA(middle, "c", 0, KEY_READ, &c), ERROR_SUCCESS);
    RegCloseKey(c);
    RegCloseKey(middle);
}

TEST_F(RegistryTest, DeletingKeysAndValues)
{
    HKEY parent = Create("SOFTWARE\\Del\\Parent");
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExA(parent, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr), ERROR_SUCCESS);
    Set(child, "v", REG_DWORD, DwordBytes(1));
    Set(child, "w", REG_DWORD, DwordBytes(2));

    // The refusal keeps a delete from taking a whole branch with it. The same call succeeds at the
    // end, once the child is gone.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Parent"), ERROR_ACCESS_DENIED) << "has a subkey";
    // Values are deleted without regard to case too, so the lower-case name is missing afterwards.
    EXPECT_EQ(RegDeleteValueA(child, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(child, "v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(parent, "Missing"), ERROR_FILE_NOT_FOUND);

    standin::ReloadRegistry();  // the deletion reached the file; open handles still work
    DWORD type = 0;
    std::vector<BYTE> data;
    // The handle was opened before the reload and must now show the tree as read from the file: v
    // is gone and w is still there.
    EXPECT_FALSE(Query(child, "v", &type, &data));
    EXPECT_TRUE(Query(child, "w", &type, &data));

    EXPECT_EQ(RegDeleteKeyA(parent, "CHILD"), ERROR_SUCCESS);
    // The handle is still open but its key is gone, which has an error code of its own, different
    // from that of a closed handle. Closing it works as usual.
    EXPECT_EQ(RegSetValueExA(child, "x", 0, REG_DWORD, DwordBytes(1).data(), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(Open("SOFTWARE\\Del\\Parent\\Child"), nullptr);
    // The parent can be deleted by its path while a handle to it is still open; that handle is
    // closed afterwards.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Del\\Parent"), ERROR_SUCCESS);
    RegCloseKey(parent);
    standin::ReloadRegistry();
    EXPECT_EQ(Open("SOFTWARE\\Del\\Parent"), nullptr);
    // Deleting a key leaves the one above it, even when that is now empty, and it survives the
    // reload.
    HKEY del = Open("SOFTWARE\\Del");
    EXPECT_NE(del, nullptr);
    RegCloseKey(del);
}

TEST_F(RegistryTest, EnumerationRulesForKeysAndValues)
{
    HKEY key = Create("SOFTWARE\\Enum");
    // Created out of order on purpose: keys are listed sorted, as checked below, and not in the
    // order they were made.
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    std::vector<std::string> names;
    char name[16];
    for (DWORD i = 0;; ++i) {
        // Each call overwrites the size with the length of the name, so it is set anew on every
        // pass. Otherwise the 5 left by Alpha would be too small for gamma and its terminator.
        DWORD size = sizeof name;
        LONG result = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        ASSERT_EQ(result, ERROR_SUCCESS);
        EXPECT_EQ(size, std::strlen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    DWORD small = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    // Values, unlike keys, are listed in the order they were set: Second has index 0 and First has
    // index 1.
    Set(key, "Second", REG_DWORD, DwordBytes(2));
    Set(key, "First", REG_SZ, Bytes("longer text", true));
    DWORD nameSize = sizeof name, type = 0, dataSize = 4;
    BYTE data[4];
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
    // The text has 11 characters and a terminator. The needed size is reported although only 4
    // bytes were offered.
    EXPECT_EQ(dataSize, 12u);
    nameSize = sizeof name;
    dataSize = 4;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Second");
    // The length comes back without the terminator, while the size passed in has to leave room for
    // it.
    EXPECT_EQ(nameSize, 6u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndAChangeCreatesTheFolder)
{
    EXPECT_FALSE(std::filesystem::exists(folder_.RegistryPath()));
    // Opening a key in a registry without a file fails like any missing key, and the next line
    // checks that it did not create the file.
    EXPECT_EQ(Open("SOFTWARE"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder_.RegistryPath())) << "reading writes nothing";
    HKEY key = Create("SOFTWARE\\New");
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::exists(folder_.RegistryPath()));
    // Only the registry file is left in its folder: the temporary file was renamed over it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder_.RegistryPath()).parent_path())) {
        (void)entry;
        ++entries;
    }
    // A second entry would mean that the temporary file was left behind after the write.
    EXPECT_EQ(entries, 1);
}

TEST_F(RegistryTest, ChangingTheFileInTheEnvironmentSwitchesRegistries)
{
    HKEY key = Create("SOFTWARE\\First");
    RegCloseKey(key);
    std::string other = folder_.Root() + "/other.reg";
    WorkstationFolder::WriteText(other, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Second]\n\"v\"=dword:00000003\n");
    // From here on the variable decides which file is used. No reload is called: the switch has to
    // be noticed by the next registry call.
    setenv("QX4R_REGISTRY", other.c_str(), 1);
    EXPECT_EQ(standin::RegistryFileName(), other);
    // The key made above lives in the other file and must not be carried over from memory.
    EXPECT_EQ(Open("SOFTWARE\\First"), nullptr);
    HKEY second = Open("SOFTWARE\\Second");
    EXPECT_NE(second, nullptr);
    RegCloseKey(second);
    unsetenv("QX4R_REGISTRY");
    // Without the variable the name falls back to the file in the test's own folder.
    EXPECT_EQ(standin::RegistryFileName(), folder_.Root() + "/registry.reg");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kValues = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value because the loop goes on changing it. Results are not
        // checked on the threads; a failed call shows up as a missing value in the read-back
        // below.
        threads.emplace_back([t] {
            HKEY key = nullptr;
            std::string path = "SOFTWARE\\Concurrent\\T" + std::to_string(t);
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
            for (DWORD i = 0; i < kValues; ++i) {
                std::string name = "V" + std::to_string(i);
                // Differs for each thread and value, so a mix-up is seen as well as a loss: value
                // 24 of thread 3 is 243.
                DWORD value = i * 10 + static_cast<DWORD>(t);
                RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
            }
            RegCloseKey(key);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Reads the file back, so the check covers what the interleaved writes left on disk and not
    // just the tree in memory.
    standin::ReloadRegistry();
    for (int t = 0; t < kThreads; ++t) {
        std::string path = "SOFTWARE\\Concurrent\\T" + std::to_string(t);
        HKEY key = Open(path.c_str());
        ASSERT_NE(key, nullptr);
        for (DWORD i = 0; i < kValues; ++i) {
            std::string name = "V" + std::to_string(i);
            DWORD type = 0;
            std::vector<BYTE> data;
            ASSERT_TRUE(Query(key, name.c_str(), &type, &data));
            EXPECT_EQ(data, DwordBytes(i * 10 + static_cast<DWORD>(t)));
        }
        RegCloseKey(key);
    }
}

}  // namespace
