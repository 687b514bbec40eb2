// qx4r config: the page's actions with the page's rules, one action per run. Edits of the
// page live in memory until the sheet's apply; a run of the tool has no later apply, so its
// edits are saved to the store at once, and an edit of the applied configuration reaches the
// drivers' keys at once too (otherwise the next start, which shows the applied configuration
// as the drivers read it, would hide the edit).
#include "tools/qx4r/config.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cpanel/bindings.h"
#include "cpanel/details.h"
#include "cpanel/res/texts_en.h"
#include "cpanel/store.h"
#include "cpanel/versions.h"
#include "standin/standin.h"

namespace qx4r {
namespace {

// The buffer has eight bytes beyond the longest name, for what ConfigLabel adds around the name
// and for the terminator.
std::string Label(const ConfigPage* page, int index)
{
    char label[CONFIG_NAME_CHARS + 8];
    ConfigLabel(page, index, label, sizeof label);
    return label;
}

// A control's text without its mnemonic marks.
std::string Plain(const char* text)
{
    // Each & is dropped wherever it stands, so "Use &fog" is printed as "Use fog".
    std::string plain;
    for (const char* at = text; *at; ++at) {
        if (*at != '&') plain += *at;
    }
    return plain;
}

// The short name that is printed in brackets beside a label, of the form System001 or User000,
// which the commands also accept in place of the listed name.
std::string KeyName(uint16_t id)
{
    char name[CONFIG_KEY_NAME_BYTES];
    ConfigKeyName(id, name, sizeof name);
    return name;
}

// Words for a result other than ConfigOk. Callers must test for ConfigOk first, because it would
// fall into the default case and read as a failure.
const char* ResultText(int result)
{
    switch (result) {
    case ConfigReadOnly:
        return "the configuration store cannot be written (no write access to the registry)";
    case ConfigNoSuchEntry:
        return "no such configuration";
    case ConfigNotUser:
        return "built-in configurations cannot be renamed or removed";
    case ConfigApplied:
        return "it is the applied configuration; apply another one first";
    case ConfigFull:
        return "all 256 user configurations are in use";
    case ConfigBadName:
        return "a name has at most 255 characters";
    default:
        return "failed";
    }
}

// The page for one run; null (with a message) when it cannot be made.
struct Page {
    ConfigPage* page = nullptr;
    // Every return path of a command releases the page through this destructor. Hand the holder on
    // by pointer, as StartPage takes it: a copy would destroy the same page a second time.
    ~Page() { ConfigPageDestroy(page); }
};

// Creates the page and then starts it, which must come before a command looks at the
// configurations. On false the message is already printed, and the commands just return 1.
bool StartPage(Page* holder)
{
    holder->page = ConfigPageCreate(&EnglishTexts);
    if (!holder->page) {
        std::fprintf(stderr, "qx4r config: out of memory\n");
        return false;
    }
    ConfigPageStart(holder->page);
    return true;
}

// Gives the index into page->configs, or a negative number once the complaint is printed. The
// commands answer that with exit code 2, since a wrong name counts as a wrong command line and not
// as failed work.
int FindOrComplain(const ConfigPage* page, const char* name)
{
    int index = FindConfig(page, name);
    if (index < 0) {
        std::fprintf(stderr, "qx4r config: no configuration named '%s'; 'qx4r config list' shows them\n", name);
    }
    return index;
}

// Reads the name from the page, so the index must still refer to an existing entry when this is
// called. It returns 1 so that a command can report and leave in one statement.
int Refused(const char* what, const ConfigPage* page, int index, int result)
{
    std::fprintf(stderr, "qx4r config: cannot %s '%s': %s\n", what, page->configs[index].name, ResultText(result));
    return 1;
}

// Version sources of this machine: the workstation root plays the Windows directory; the
// driver files built here carry no version resources.
int RootDirectory(void*, char* out, size_t size)
{
    // snprintf returns the length of the whole text, so an empty root gives 0 and counts as no
    // directory.
    return std::snprintf(out, size, "%s", standin::WorkstationRoot().c_str()) > 0;
}
int SystemDirectory(void*, char* out, size_t size)
{
    return std::snprintf(out, size, "%s\\system32", standin::WorkstationRoot().c_str()) > 0;
}
// Hands the text back as it is, with no variables replaced. The test is >= 0 and not > 0, so an
// empty text also counts as expanded.
int Expand(void*, const char* text, char* out, size_t size) { return std::snprintf(out, size, "%s", text) >= 0; }
// This and NoModule answer 0 and leave the output buffer untouched, so nothing may be read from it
// afterwards.
int NoVersion(void*, const char*, char*, size_t) { return 0; }
int NoModule(void*, char*, size_t) { return 0; }

void PrintHeader()
{
    // The callbacks ignore their first argument, so null will do for the context. The functions
    // stand in the order of the structure's fields, and the two directory functions have the same
    // signature: swapping them would still compile.
    VersionSources sources = {nullptr, RootDirectory, SystemDirectory, Expand, NoVersion, NoModule};
    VersionInfo info;
    GatherVersions(&info, &sources);
    char line[VERSION_LINE_BYTES];
    char version[64];
    ProductLine(&info, &EnglishTexts, line, sizeof line);
    DriverVersionText(&info, version, sizeof version);
    std::printf("%s\n%s %s\n", line, TXT_DRIVER_VERSION, version);
}

int List()
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    PrintHeader();
    // The applied id may match no configuration in the page; the index is then negative and the
    // line is printed with an empty name.
    int applied = FindConfigById(page, page->appliedId);
    std::printf("%s %s\n", TXT_CURRENT_SETTING, applied >= 0 ? page->configs[applied].name : "");
    if (!page->writable) {
        std::printf("(read-only: the configuration store cannot be written)\n");
    }
    for (int i = 0; i < page->count; ++i) {
        // The mark goes by id and not by position, so it does not depend on the order of the list.
        std::printf("%c %-10s %s\n", page->configs[i].id == page->appliedId ? '*' : ' ',
                    KeyName(page->configs[i].id).c_str(), Label(page, i).c_str());
    }
    std::printf("(* applied; (*) a built-in configuration with changes)\n");
    return 0;
}

// Prints a value in the form of its kind, without a line feed, because Show may add a remark on
// the same line. The default case gives both notations: 16 appears as 0x10 (16).
void PrintValue(const ValueBlock* block, int index)
{
    const ValueInfo& info = ValueTable[index];
    switch (info.kind) {
    case ValueKindText:
        std::printf("\"%s\"", ValueGetText(block, index));
        break;
    case ValueKindFloat: {
        char text[64];
        FormatFloat(ValueGetFloat(block, index), text, sizeof text);
        std::printf("%s", text);
        break;
    }
    case ValueKindByte:
        std::printf("%u", (unsigned)ValueGetNumber(block, index));
        break;
    default:
        std::printf("0x%x (%u)", (unsigned)ValueGetNumber(block, index), (unsigned)ValueGetNumber(block, index));
        break;
    }
}

int Show(const char* name)
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, name);
    if (index < 0) return 2;
    const ConfigRecord* config = &page->configs[index];
    // The base is recorded as an id, not as an index, so it has to be looked up. If no entry has
    // that id, the line below shows an empty name.
    int base = FindConfigById(page, (uint16_t)config->base);
    std::printf("%s [%s]%s\n", Label(page, index).c_str(), KeyName(config->id).c_str(),
                config->id == page->appliedId ? ", applied: the values the drivers read now" : "");
    std::printf("base: %s\n\n%s:\n", base >= 0 ? page->configs[base].name : "", TXT_MODIFY);
    // A number binding shows its current number and unit; every other rule is shown as a check
    // box. The name in parentheses is that of the value behind the control, which is the kind of
    // name that modify expects.
    for (const Binding& binding : Bindings) {
        if (binding.rule == BindingNumber) {
            char text[16];
            BindingNumberText(&binding, &config->values, text, sizeof text);
            std::printf("        %s %s %s  (%s)\n", Plain(binding.text).c_str(), text, TXT_NCL_UNIT, binding.value);
        } else {
            std::printf("    [%c] %s  (%s)\n", BindingChecked(&binding, &config->values) ? 'x' : ' ',
                        Plain(binding.text).c_str(),
                        binding.value);
        }
    }
    std::printf("\nvalues that differ from the defaults:\n");
    // Counts the printed rows so that a configuration with nothing but defaults says "none"
    // instead of ending in an empty section.
    int shown = 0;
    for (int i = 0; i < VALUE_COUNT; ++i) {
        if (!ValueIsDefault(&config->values, i)) {
            std::printf("    %-20s ", ValueTable[i].name);
            PrintValue(&config->values, i);
            std::printf("%s\n", ValueIsMiniport(i) ? "  (miniport: needs a restart)" : "");
            ++shown;
        }
    }
    if (!shown) {
        std::printf("    none\n");
    }
    return 0;
}

// Saves the store; an edited applied configuration is applied again.
int Commit(ConfigPage* page, int index)
{
    // A configuration that is not applied has no effect on what the drivers read, so saving the
    // store is enough. The applied one has to go through ConfigApply, or the drivers would keep
    // the values from before the edit.
    if (page->configs[index].id != page->appliedId) {
        int result = ConfigSaveStore(page);
        if (result != ConfigOk) {
            return Refused("save", page, index, result);
        }
        return 0;
    }
    // ConfigApply takes no index and works on the selected entry, so the selection is moved for
    // the call. It is put back before the result is tested, which restores it on failure as well.
    int selected = page->selected;
    ConfigSelect(page, index);
    int restart = 0;
    int result = ConfigApply(page, &restart);
    ConfigSelect(page, selected);
    if (result != ConfigOk) {
        return Refused("apply", page, index, result);
    }
    std::printf("'%s' is the applied configuration: the drivers read the new values from now on\n",
                page->configs[index].name);
    // The flag starts at zero and is filled in by ConfigApply, so the remark appears just when
    // that call asked for a restart.
    if (restart) {
        std::printf("a miniport parameter changed: restart the workstation for it to take effect\n");
    }
    return 0;
}

// Turns an index into ValueTable into a row of the details table by asking each row which value it
// shows. Modify needs this because DetailsParseEdit takes a row, while names are looked up as
// value indexes. A value shown by no row gives -1.
int RowOfValue(int value)
{
    for (int row = 0; row < DETAILS_ROW_COUNT; ++row) {
        if (DetailsRowValue(row) == value) {
            return row;
        }
    }
    return -1;
}

int Modify(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "qx4r config modify: needs a configuration name and Option=Value ...\n");
        return 2;
    }
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, argv[0]);
    if (index < 0) return 2;
    // The assignments go into a copy, and the page gets them in one step after the last one has
    // been parsed. With two assignments of which the second is bad, the command returns 2 and the
    // first has no effect either. When one value is named twice, the later text is parsed over the
    // earlier.
    ValueBlock edited = page->configs[index].values;
    for (int i = 1; i < argc; ++i) {
        std::string assignment = argv[i];
        std::size_t equals = assignment.find('=');
        // The first equals sign splits the argument, so Name=a=b sets Name to "a=b". An argument
        // that starts with the sign has no name and is refused here; Name= passes with an empty
        // text, which DetailsParseEdit then has to judge.
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "qx4r config modify: '%s' is not Option=Value\n", argv[i]);
            return 2;
        }
        std::string name = assignment.substr(0, equals), text = assignment.substr(equals + 1);
        int value = ValueIndexByName(name.c_str());
        if (value < 0) {
            std::fprintf(stderr, "qx4r config modify: no value named '%s'\n", name.c_str());
            return 2;
        }
        if (!DetailsParseEdit(&edited, RowOfValue(value), text.c_str())) {
            std::fprintf(stderr, "qx4r config modify: '%s' is not a valid value for %s (%s)\n", text.c_str(),
                         ValueTable[value].name,
                         ValueTable[value].kind == ValueKindText    ? "a text of at most 255 characters"
                         : ValueTable[value].kind == ValueKindFloat ? "a decimal number"
                         : ValueTable[value].kind == ValueKindByte  ? "a number 0 to 255"
                                                                    : "an unsigned 32-bit number; 0x for hexadecimal");
            return 2;
        }
    }
    // Changes the page in memory. Commit afterwards takes the change to the store or to the
    // drivers, so it must not be skipped, and the "modified" line alone does not mean that the
    // values were saved.
    int result = ConfigSetValues(page, index, &edited);
    if (result != ConfigOk) {
        return Refused("modify", page, index, result);
    }
    std::printf("modified '%s'\n", Label(page, index).c_str());
    return Commit(page, index);
}

int Default(const char* name)
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, name);
    if (index < 0) return 2;
    // Resets the page's copy; as in Modify, Commit decides by the id whether the result is saved
    // or applied. Resetting the applied configuration therefore changes what the drivers read.
    int result = ConfigResetToBase(page, index);
    if (result != ConfigOk) {
        return Refused("reset", page, index, result);
    }
    std::printf("'%s' has the values of its base again\n", Label(page, index).c_str());
    return Commit(page, index);
}

int Duplicate(const char* name, const char* newName)
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, name);
    if (index < 0) return 2;
    // Declared outside the if because newName may point into it until ConfigDuplicate has been
    // called. The extra byte is for the terminator.
    char proposed[CONFIG_NAME_CHARS + 1];
    if (!newName) {
        ConfigProposeDuplicateName(page, index, proposed, sizeof proposed);
        newName = proposed;
    }
    int added = -1;
    int result = ConfigDuplicate(page, index, newName, &added);
    if (result != ConfigOk) {
        return Refused("duplicate", page, index, result);
    }
    // Duplicating leaves the applied configuration as it was, so the store is saved directly and
    // Commit is not needed. From here on a refusal names the new entry, which exists in the page
    // by now.
    result = ConfigSaveStore(page);
    if (result != ConfigOk) {
        return Refused("save", page, added, result);
    }
    std::printf("added '%s' [%s]\n", page->configs[added].name, KeyName(page->configs[added].id).c_str());
    return 0;
}

int Rename(const char* name, const char* newName)
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, name);
    if (index < 0) return 2;
    int result = ConfigRename(page, index, newName);
    if (result != ConfigOk) {
        return Refused("rename", page, index, result);
    }
    // A rename changes no value, so even the applied configuration is just saved here and not
    // applied again.
    result = ConfigSaveStore(page);
    if (result != ConfigOk) {
        return Refused("save", page, index, result);
    }
    std::printf("renamed to '%s'\n", page->configs[index].name);
    return 0;
}

int Remove(const char* name)
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, name);
    if (index < 0) return 2;
    // Copied before the removal: afterwards the index no longer stands for this entry, and the
    // closing message still needs its name.
    std::string removed = page->configs[index].name;
    ConfigSelect(page, index);
    int result = ConfigRemove(page, index);
    if (result != ConfigOk) {
        return Refused("remove", page, index, result);
    }
    std::printf("removed '%s'\n", removed.c_str());
    return 0;
}

int Apply(const char* name)
{
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, name);
    if (index < 0) return 2;
    // ConfigApply works on the selection, so the wanted entry has to be selected first. Unlike in
    // Commit the old selection is not restored, since the page is destroyed when this command
    // returns.
    ConfigSelect(page, index);
    int restart = 0;
    int result = ConfigApply(page, &restart);
    if (result != ConfigOk) {
        return Refused("apply", page, index, result);
    }
    std::printf("applied '%s': OpenGL programs started from now on use its options\n", Label(page, index).c_str());
    if (restart) {
        std::printf("a miniport parameter changed: restart the workstation for it to take effect\n");
    }
    return 0;
}

int Details(int argc, char** argv)
{
    // Valid counts are 1 (the name) and 3 (the name, --compare and a column). A count of 2 passes
    // this test so that the branch further down can name the stray argument.
    if (argc < 1 || argc > 3) {
        std::fprintf(stderr, "qx4r config details: needs a configuration name [--compare current|registry|base]\n");
        return 2;
    }
    int mode = DetailsCompareNone;
    if (argc == 3) {
        std::string flag = argv[1], what = argv[2];
        if (flag != "--compare" || (what != "current" && what != "registry" && what != "base")) {
            std::fprintf(stderr, "qx4r config details: unknown argument '%s %s'\n", argv[1], argv[2]);
            return 2;
        }
        // what was checked above, so the last branch can be nothing but "base". The arguments are
        // settled before the page is made, and a wrong command line is reported as such even when
        // no page can be created.
        mode = DetailsModeForColumn(what == "current"    ? DetailsColumnCurrent
                                    : what == "registry" ? DetailsColumnRegistry
                                                         : DetailsColumnBase);
    } else if (argc == 2) {
        std::fprintf(stderr, "qx4r config details: unknown argument '%s'\n", argv[1]);
        return 2;
    }
    Page holder;
    if (!StartPage(&holder)) return 1;
    ConfigPage* page = holder.page;
    int index = FindOrComplain(page, argv[0]);
    if (index < 0) return 2;
    ValueBlock live, defaults;
    ReadLiveValues(&live);
    ValueBlockDefaults(&defaults);
    // The order is that of the structure's fields: this configuration, the live values, its base,
    // the defaults. The structure holds pointers to two locals and into the page, so it must not
    // outlive this function.
    DetailsBlocks blocks = {&page->configs[index].values, &live, ConfigBaseValues(page, index), &defaults};
    int base = FindConfigById(page, (uint16_t)page->configs[index].base);
    std::printf("Details for \"%s\"\nBase: %s\n", page->configs[index].name, base >= 0 ? page->configs[base].name : "");
    if (mode != DetailsCompareNone) {
        std::printf("%s (rows that differ are marked <)\n", DetailsModeLabel(mode));
    }
    for (int column = 0; column < DetailsColumnCount; ++column) {
        // The widths, 22 for the first column and 14 for the others, are repeated for the cells
        // below; change both together or the titles no longer stand over their columns.
        std::printf(column == 0 ? "%-22s" : "%-14s", DetailsColumns[column].title);
    }
    std::printf("\n");
    for (int row = 0; row < DETAILS_ROW_COUNT; ++row) {
        for (int column = 0; column < DetailsColumnCount; ++column) {
            char text[CPANEL_TEXT_BYTES];
            DetailsCellText(&blocks, row, column, text, sizeof text);
            std::printf(column == 0 ? "%-22s" : "%-14s", text);
        }
        std::printf("%s\n", DetailsRowDiffers(&blocks, row, mode) ? "<" : "");
    }
    return 0;
}

int Clear(int argc, char** argv)
{
    bool yes = argc == 1 && std::strcmp(argv[0], "--yes") == 0;
    if (argc > 1 || (argc == 1 && !yes)) {
        std::fprintf(stderr, "qx4r config clear: the only argument is --yes\n");
        return 2;
    }
    // Runs before the question is asked. Answering no keeps the stored configurations, but the
    // live values are gone by then in either case.
    ClearLiveValues();
    std::printf("the applied configuration and the drivers' values are cleared; the drivers use their defaults\n");
    if (!yes) {
        std::printf("WARNING: THIS WILL IMMEDIATELY REMOVE\nALL CONFIGRATION ENTRY FROM REGISTRY.\n\n"
                    "Do you really continue? [y/N] ");
        // The prompt ends without a line feed, so it could stay in the buffer while getline waits
        // for the answer.
        std::fflush(stdout);
        std::string answer;
        // End of input counts as no, so a run with its input closed keeps the stored
        // configurations. Exactly y, Y and yes are accepted; "Yes" is not.
        if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes")) {
            std::printf("\nthe stored configurations are kept\n");
            return 0;
        }
    }
    ClearStoredConfigurations();
    std::printf("every stored configuration is removed\n");
    return 0;
}

}  // namespace

void ConfigUsage()
{
    std::fprintf(stderr,
                 "usage: qx4r config list                     the configurations; * marks the applied one\n"
                 "       qx4r config show NAME                its Configure dialog and the values it changes\n"
                 "       qx4r config modify NAME Option=Value ...\n"
                 "       qx4r config default NAME             back to the values of its base\n"
                 "       qx4r config duplicate NAME [NEWNAME] a user configuration copied from NAME\n"
                 "       qx4r config rename NAME NEWNAME      (user configurations)\n"
                 "       qx4r config remove NAME              (user configurations other than the applied one)\n"
                 "       qx4r config apply NAME               the drivers read NAME's values from now on\n"
                 "       qx4r config details NAME [--compare current|registry|base]\n"
                 "       qx4r config clear [--yes]            remove the applied values and every stored one\n"
                 "                        NAME is a name as listed or a key name (System001, User000)\n");
}

int ConfigCommand(int argc, char** argv)
{
    // Without arguments the command lists the configurations: rest is then 0, which is what
    // needs(0, 0) asks for.
    std::string command = argc > 0 ? argv[0] : "list";
    int rest = argc > 0 ? argc - 1 : 0;
    char** args = argv + 1;
    // Both bounds are inclusive. The message is printed here, so the lines below just turn false
    // into exit code 2, and args is not read until the count has been accepted.
    auto needs = [&](int least, int most) {
        if (rest < least || rest > most) {
            std::fprintf(stderr, "qx4r config %s: wrong number of arguments (see 'qx4r help config')\n",
                         command.c_str());
            return false;
        }
        return true;
    };
    if (command == "help" || command == "--help") {
        ConfigUsage();
        return 0;
    }
    if (command == "list") return needs(0, 0) ? List() : 2;
    if (command == "show") return needs(1, 1) ? Show(args[0]) : 2;
    // modify, like details and clear, checks its own arguments, since it takes a list or options
    // and not a plain range of counts.
    if (command == "modify") return Modify(rest, args);
    if (command == "default") return needs(1, 1) ? Default(args[0]) : 2;
    if (command == "duplicate") return needs(1, 2) ? Duplicate(args[0], rest > 1 ? args[1] : nullptr) : 2;
    if (command == "rename") return needs(2, 2) ? Rename(args[0], args[1]) : 2;
    if (command == "remove") return needs(1, 1) ? Remove(args[0]) : 2;
    if (command == "apply") return needs(1, 1) ? Apply(args[0]) : 2;
    if (command == "details") return Details(rest, args);
    if (command == "clear") return Clear(rest, args);
    std::fprintf(stderr, "qx4r config: unknown command '%s' (see 'qx4r help config')\n", command.c_str());
    return 2;
}

}  // namespace qx4r
