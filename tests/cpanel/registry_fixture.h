// A fresh registry for each control panel test, and short ways to set and read its values.
#ifndef QX4R_TESTS_CPANEL_REGISTRY_FIXTURE_H
#define QX4R_TESTS_CPANEL_REGISTRY_FIXTURE_H

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/registry_names.h"
#include "cpanel/store.h"
#include "standin/standin.h"
#include "tests/platform/workstation_folder.h"

// Gives each control panel test a workstation folder of its own and short helpers to prepare the
// registry, start a page over it and inspect what was written. A test usually sets keys first,
// then calls StartPage, which reads the registry as it stands, and then looks at the page or back
// at the registry. The registry and block helpers are static and work without a page, while Find
// and Label need one. The registry helpers open and close their own key, apart from Create, which
// hands an open key to its caller.
class RegistryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The switch lies outside the fixture and would otherwise carry over into the next test.
        // It is reset before the page goes.
        standin::DenyRegistryWrites(false);
        if (page_) {
            ConfigPageDestroy(page_);
        }
    }

    // Opens the key if it already exists, so several values can be set under one path in turn. The
    // caller has to close the result.
    static HKEY Create(const std::string& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    static void SetDword(const std::string& path, const char* name, DWORD value)
    {
        HKEY key = Create(path);
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        RegCloseKey(key);
    }
    // The length includes the closing zero, so "abc" is stored as 4 bytes. Another type can be
    // passed to store the same text as something other than REG_SZ.
    static void SetText(const std::string& path, const char* name, const std::string& text, DWORD type = REG_SZ)
    {
        HKEY key = Create(path);
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
        RegCloseKey(key);
    }
    // Stores exactly the given bytes, with nothing added, so data of an odd size can be written
    // too.
    static void SetBinary(const std::string& path, const char* name, const void* data, DWORD size)
    {
        HKEY key = Create(path);
        RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
    }
    // Opens without creating, so asking about a key does not bring it into being as Create would.
    static bool KeyExists(const std::string& path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }
    // The value's type and bytes, or nothing when absent.
    static std::optional<std::pair<DWORD, std::vector<BYTE>>> Get(const std::string& path, const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        DWORD type = 0, size = 0;
        std::optional<std::pair<DWORD, std::vector<BYTE>>> result;
        // The first query passes no buffer and just learns the type and size; the second fills a
        // buffer of that size. A value of zero bytes still counts as present, with an empty
        // vector.
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::vector<BYTE> data(size);
            RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
            result = std::make_pair(type, data);
        }
        RegCloseKey(key);
        return result;
    }
    // A value of another type or size gives nothing, the same as an absent one, so a test
    // comparing numbers also checks how the value was stored.
    static std::optional<DWORD> GetDword(const std::string& path, const char* name)
    {
        auto value = Get(path, name);
        if (!value || value->first != REG_DWORD || value->second.size() != 4) {
            return std::nullopt;
        }
        DWORD number;
        std::memcpy(&number, value->second.data(), 4);
        return number;
    }
    // Only REG_SZ counts; other string types give nothing. The text is read up to its first zero,
    // so it relies on the terminator being stored.
    static std::optional<std::string> GetText(const std::string& path, const char* name)
    {
        auto value = Get(path, name);
        if (!value || value->first != REG_SZ) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(value->second.data()));
    }
    static std::vector<std::string> ValueNames(const std::string& path)
    {
        std::vector<std::string> names;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return names;
        }
        for (DWORD i = 0;; ++i) {
            char name[512];
            // Has to be set again in each round, because the call replaces it with the length of
            // the name it found. Left alone, a short name would shrink the room for the next one.
            DWORD length = sizeof name;
            if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            names.push_back(name);
        }
        RegCloseKey(key);
        return names;
    }

    // Without an argument it gives the control key itself, otherwise the path of a key below it.
    static std::string Control(const std::string& sub = "")
    {
        return sub.empty() ? std::string(QX4R_CONTROL_KEY) : std::string(QX4R_CONTROL_KEY) + "\\" + sub;
    }
    static constexpr const char* kDevice = QX4R_MINIPORT_DEVICE_KEY;
    static constexpr const char* kOpenGL = QX4R_OPENGL_OPTIONS_KEY;

    // A page started over the registry as it is now.
    ConfigPage* StartPage()
    {
        // A second call replaces the page, which is how a test sees what a newly opened page would
        // read. Pointers and indexes taken from the earlier page must not be used afterwards.
        if (page_) {
            ConfigPageDestroy(page_);
        }
        page_ = ConfigPageCreate(&EnglishTexts);
        EXPECT_NE(page_, nullptr);
        ConfigPageStart(page_);
        return page_;
    }
    // The index is good for page_->configs as it is now; look it up again after a change to the
    // list.
    int Find(const char* name)
    {
        int index = FindConfig(page_, name);
        EXPECT_GE(index, 0) << name;
        return index;
    }
    std::string Label(int index)
    {
        char label[512];
        ConfigLabel(page_, index, label, sizeof label);
        return label;
    }
    static uint32_t Number(const ValueBlock& block, const char* name)
    {
        int index = ValueIndexByName(name);
        EXPECT_GE(index, 0) << name;
        return ValueGetNumber(&block, index);
    }
    static void SetNumber(ValueBlock& block, const char* name, uint32_t value)
    {
        int index = ValueIndexByName(name);
        // ASSERT leaves just this helper, which skips the write while the test runs on. It needs a
        // void function, so Find and Number, which return values, use EXPECT.
        ASSERT_GE(index, 0) << name;
        ValueSetNumber(&block, index, value);
    }

    // Outlives the page, as TearDown destroys the page before the fixture's members go.
    WorkstationFolder folder_;
    ConfigPage* page_ = nullptr;
};

#endif
