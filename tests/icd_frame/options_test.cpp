// Option loading: environment over registry over default, the registry type rules and the
// text parsing rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "icd/frame/options.h"
#include "registry_names.h"
#include "standin/standin.h"

namespace {

// Gives each test a private directory and registry file, named after the process and the test so
// that parallel runs do not collide. It also removes the environment variable of every known
// option, because a value left in the shell would override what the test sets.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("qx4r-options-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root_);
        setenv("QX4R_ROOT", root_.c_str(), 1);
        setenv("QX4R_REGISTRY", (root_ / "registry.reg").c_str(), 1);
        // The option table ends with a record whose name is null, so new options are covered here
        // without a change.
        for (const OptionRecord* option = DriverOptions; option->name; ++option) {
            unsetenv(("ORV_GL_" + std::string(option->name)).c_str());
        }
        // The reload comes after the variables point at the new file; done earlier, it would still
        // read the previous registry.
        standin::ReloadRegistry();
    }

    void TearDown() override
    {
        for (auto& name : setVariables_) {
            unsetenv(name.c_str());
        }
        // The directory is removed before the reload, so the values of this test are gone when the
        // registry is read again.
        std::filesystem::remove_all(root_);
        standin::ReloadRegistry();
    }

    void SetEnv(const std::string& option, const std::string& text)
    {
        std::string name = "ORV_GL_" + option;
        setenv(name.c_str(), text.c_str(), 1);
        // The name is remembered so that TearDown can unset it. A name may be listed twice, which
        // does no harm because unsetting a missing variable succeeds.
        setVariables_.push_back(name);
    }

    // Creates the options key or opens it if it exists. The caller owns the returned handle and
    // must close it.
    HKEY OptionsKey()
    {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_OPTIONS_KEY, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        return key;
    }

    void SetDword(const char* name, DWORD value)
    {
        HKEY key = OptionsKey();
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        RegCloseKey(key);
    }

    // The stored size includes the terminating null, as REG_SZ data requires, hence the extra 1.
    void SetString(const char* name, const std::string& value)
    {
        HKEY key = OptionsKey();
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    std::filesystem::path root_;
    std::vector<std::string> setVariables_;
};

TEST_F(OptionsTest, DefaultsWithoutRegistryKey)
{
    LoadDriverOptions();
    EXPECT_EQ(0u, g_options.ProfileLevel);
    EXPECT_EQ(1, g_options.Spec10);
    EXPECT_EQ(16u, g_options.ListBlockSize);
    EXPECT_EQ(3u, g_options.ScissorOnCopy);
    EXPECT_EQ(2147483647u, g_options.DumpCountEnd);
    EXPECT_STREQ("QX4RFW.log", g_options.DumpFileName);
    EXPECT_EQ(35u, g_options.TerminateMode);
    EXPECT_EQ(4096u, g_options.SizeOfBuffer);
    EXPECT_EQ(2u, g_options.NumberOfBuffers);
    EXPECT_EQ(4u, g_options.MinNCLSize);
    EXPECT_EQ(1, g_options.ForceFastFog);
}

// Three options show the three levels. NumberOfBuffers is set in both places and takes the
// environment's 4 over the registry's 8, SizeOfBuffer takes its registry value, and TerminateMode
// falls through to its default of 35.
TEST_F(OptionsTest, EnvironmentOverridesRegistryOverridesDefault)
{
    SetDword("NumberOfBuffers", 8);
    SetDword("SizeOfBuffer", 2048);
    SetEnv("NumberOfBuffers", "4");
    LoadDriverOptions();
    EXPECT_EQ(4u, g_options.NumberOfBuffers);
    EXPECT_EQ(2048u, g_options.SizeOfBuffer);
    EXPECT_EQ(35u, g_options.TerminateMode);
}

// A registry value counts only if its type fits the option. A byte option accepts a REG_DWORD but
// keeps the low 8 bits, so 0x1234 becomes 0x34, while a 32-bit option keeps the whole value.
TEST_F(OptionsTest, RegistryTypeRules)
{
    SetString("NumberOfBuffers", "8");  // a REG_SZ for a REG_DWORD option is ignored
    SetDword("Spec10", 0x1234);          // a byte option keeps the low byte
    SetDword("DumpFileName", 7);         // a REG_DWORD for the text option is ignored
    SetString("dumpfilename", "ignored-too.log");  // names are case-insensitive: this replaces it
    SetDword("TerminateMode", 0x12345678);
    LoadDriverOptions();
    EXPECT_EQ(2u, g_options.NumberOfBuffers);
    EXPECT_EQ(0x34, g_options.Spec10);
    EXPECT_STREQ("ignored-too.log", g_options.DumpFileName);
    EXPECT_EQ(0x12345678u, g_options.TerminateMode);
}

// The longest accepted name has 255 characters. A longer text is dropped whole instead of being
// cut, and the next source decides: the default for the registry's 300 characters, the registry's
// own value for the environment's 256.
TEST_F(OptionsTest, OverlongDumpFileNameFallsBackToDefault)
{
    SetString("DumpFileName", std::string(300, 'x'));
    LoadDriverOptions();
    EXPECT_STREQ("QX4RFW.log", g_options.DumpFileName);

    SetString("DumpFileName", std::string(255, 'y'));
    LoadDriverOptions();
    EXPECT_EQ(std::string(255, 'y'), g_options.DumpFileName);

    SetEnv("DumpFileName", std::string(256, 'z'));
    LoadDriverOptions();
    EXPECT_EQ(std::string(255, 'y'), g_options.DumpFileName);
}

// Leading white space and a sign are accepted, and parsing stops at the first character that is
// not a digit, so "0x10" gives 0. Byte options keep the low 8 bits: 300 becomes 300 - 256 = 44,
// and -1 becomes 0xFF.
TEST_F(OptionsTest, EnvironmentTextParsing)
{
    struct Case {
        const char* text;
        uint32_t integer;
        uint8_t byte;
    } cases[] = {
        {"4", 4, 4},          {"  12abc", 12, 12}, {"abc", 0, 0},  {"-1", 0xFFFFFFFFu, 0xFF},
        {"+7", 7, 7},         {"0x10", 0, 0},      {"300", 300, 44},
        {"\t\n 5", 5, 5},
    };
    for (const Case& c : cases) {
        SetEnv("TerminateMode", c.text);
        SetEnv("Spec10", c.text);
        LoadDriverOptions();
        EXPECT_EQ(c.integer, g_options.TerminateMode) << "'" << c.text << "'";
        EXPECT_EQ(c.byte, g_options.Spec10) << "'" << c.text << "'";
    }
}

// The parser reads an optional sign, digits, a point and more digits, then ignores the rest.
// Exponents are not understood, so "12e3" gives 12 and not 12000.
TEST(OptionParsing, FloatRules)
{
    EXPECT_FLOAT_EQ(1.5f, ParseOptionFloat("1.5"));
    EXPECT_FLOAT_EQ(-2.25f, ParseOptionFloat("-2.25"));
    EXPECT_FLOAT_EQ(3.0f, ParseOptionFloat("3."));
    EXPECT_FLOAT_EQ(3.0f, ParseOptionFloat("3.x"));
    EXPECT_FLOAT_EQ(0.0f, ParseOptionFloat("x1"));
    EXPECT_FLOAT_EQ(12.0f, ParseOptionFloat("12e3"));
    EXPECT_FLOAT_EQ(0.5f, ParseOptionFloat(".5"));  // no integer digits: the fraction still counts
}

}  // namespace
