// Files and file mappings, and how NT names reach this machine's folders.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "workstation_folder.h"

namespace {

// Checks the Win32 file and mapping calls against real files in a temporary workstation folder. A
// test usually prepares or inspects a file directly through `Path` and passes the same file to the
// calls through `NtName`, so both routes must meet at one place on disk. Last errors are read
// straight after the call that failed, before another call can replace them. Handles are closed
// between steps because an open one restricts later opens through its sharing mode.
class FilesTest : public ::testing::Test {
protected:
    std::string Path(const std::string& relative) const { return folder_.Root() + "/" + relative; }
    // Turns "system32/data.bin" into "\SystemRoot\system32\data.bin", so the calls have to undo
    // both the prefix and the backslashes.
    std::string NtName(const std::string& relative) const
    {
        std::string name = "\\SystemRoot\\" + relative;
        for (char& c : name) {
            if (c == '/') {
                c = '\\';
            }
        }
        return name;
    }
    // Made anew for each test, so no files carry over from one test to the next.
    WorkstationFolder folder_;
};

TEST_F(FilesTest, NamesMapOntoTheWorkstationRoot)
{
    const std::string root = folder_.Root();
    // The prefix is matched without regard to case and only as a whole component: "\SystemRootX\y"
    // is not under the root and merely has its slashes turned. Relative and absolute names outside
    // the prefix likewise stay where they point.
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"\\SystemRoot\\System32\\fw.bin", root + "/System32/fw.bin"},
        {"\\SYSTEMROOT\\x", root + "/x"},
        {"\\SystemRoot", root},
        {"relative\\dir\\file.txt", "relative/dir/file.txt"},
        {"/absolute/path", "/absolute/path"},
        {"\\SystemRootX\\y", "/SystemRootX/y"},
    };
    // Has to run before the file below is written. With no system32 folder on disk yet, the
    // spelling "System32" is kept as given.
    for (const Case& c : cases) {
        EXPECT_EQ(standin::MapFileName(c.name), c.expected) << c.name;
    }
    // NT names ignore case; an existing file is found however the name spells it.
    WorkstationFolder::WriteText(Path("system32/QX4RFW.BIN"), "fw");
    EXPECT_EQ(standin::MapFileName("\\SystemRoot\\System32\\qx4rfw.bin"), root + "/system32/QX4RFW.BIN");
    // The folder now exists in lower case, so that part of the path takes the spelling on disk,
    // while the missing file keeps the spelling of the request.
    EXPECT_EQ(standin::MapFileName("\\SystemRoot\\System32\\new.bin"), root + "/system32/new.bin");

    // Without the variable the root falls back to a folder below the current directory. The
    // environment belongs to the whole process, so the variable is set again right after.
    unsetenv("QX4R_ROOT");
    EXPECT_EQ(standin::WorkstationRoot(), "./qx4r-workstation");
    setenv("QX4R_ROOT", root.c_str(), 1);
    EXPECT_EQ(standin::WorkstationRoot(), root);
}

// One CreateFile disposition, tried with the file absent or present. `keepsContents` matters only
// when the call succeeds, and is false for a file that has just been created.
struct DispositionCase {
    const char* label;
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;         // last error after the call
    bool keepsContents;  // when it opens an existing file
};

TEST_F(FilesTest, DispositionsBehaveAsOnNt)
{
    // CREATE_ALWAYS and OPEN_ALWAYS on a present file succeed and still set ERROR_ALREADY_EXISTS,
    // so a caller cannot take a nonzero last error for a failure.
    const DispositionCase cases[] = {
        {"create new, absent", CREATE_NEW, false, true, ERROR_SUCCESS, false},
        {"create new, present", CREATE_NEW, true, false, ERROR_FILE_EXISTS, true},
        {"create always, absent", CREATE_ALWAYS, false, true, ERROR_SUCCESS, false},
        {"create always, present", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, false},
        {"open existing, absent", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, false},
        {"open existing, present", OPEN_EXISTING, true, true, ERROR_SUCCESS, true},
        {"open always, absent", OPEN_ALWAYS, false, true, ERROR_SUCCESS, false},
        {"open always, present", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, true},
        {"truncate existing, absent", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, false},
        {"truncate existing, present", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, false},
    };
    for (const DispositionCase& c : cases) {
        // Removes what the previous row left, so that `exists` alone decides the starting state.
        std::filesystem::remove(Path("d.txt"));
        if (c.exists) {
            WorkstationFolder::WriteText(Path("d.txt"), "old");
        }
        // A value no row expects. It shows that a plain success sets the last error to
        // ERROR_SUCCESS and does not just leave it alone.
        SetLastError(12345);
        HANDLE file = CreateFileA(NtName("d.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.label;
        EXPECT_EQ(GetLastError(), c.error) << c.label;
        if (file != INVALID_HANDLE_VALUE) {
            // "old" is three bytes long, so the size tells kept contents from truncated ones.
            EXPECT_EQ(GetFileSize(file, nullptr), c.keepsContents ? 3u : 0u) << c.label;
            EXPECT_TRUE(CloseHandle(file));
            EXPECT_TRUE(std::filesystem::exists(Path("d.txt"))) << c.label;
        } else {
            // A refused call may neither create the file nor remove it.
            EXPECT_EQ(std::filesystem::exists(Path("d.txt")), c.exists) << c.label;
        }
    }
    // 99 is no disposition at all, which must be reported as a bad parameter whatever the state of
    // the file.
    EXPECT_EQ(CreateFileA(NtName("d.txt").c_str(), GENERIC_READ, 0, nullptr, 99, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(FilesTest, SharingModesBehaveAsOnNt)
{
    const DWORD rw = GENERIC_READ | GENERIC_WRITE, both = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Two opens are compatible only if each one's access is allowed by the other's sharing. A
    // first handle that reads and shares everything still blocks a second one that shares only
    // writing, because the second does not accept the reading already going on.
    struct Case {
        const char* label;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    } cases[] = {
        {"both share everything", rw, both, rw, both, true},
        {"a writer shares reading with a reader", rw, FILE_SHARE_READ, GENERIC_READ, both, true},
        {"a writer that shares reading refuses a second writer", rw, FILE_SHARE_READ, rw, both, false},
        {"a reader that shares reading refuses a writer", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, both, false},
        {"a reader refuses one that will not share with its reading", GENERIC_READ, both, GENERIC_READ, FILE_SHARE_WRITE,
         false},
        {"a writer refuses one that will not share with its writing", GENERIC_WRITE, both, GENERIC_READ, FILE_SHARE_READ,
         false},
        {"an exclusive handle refuses everyone", rw, 0, GENERIC_READ, both, false},
        {"an exclusive handle is refused by anyone", GENERIC_READ, both, GENERIC_READ, 0, false},
        {"readers that deny writing let each other in", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
         true},
    };
    // One file serves all rows, since OPEN_EXISTING leaves its contents alone.
    WorkstationFolder::WriteText(Path("s.txt"), "old");
    for (const Case& c : cases) {
        HANDLE first = CreateFileA(NtName("s.txt").c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.label;
        HANDLE second = CreateFileA(NtName("s.txt").c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens) << c.label;
        if (second != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(second));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << c.label;
        }
        EXPECT_TRUE(CloseHandle(first));
        // Once the first handle is closed nothing stands in the way.
        second = CreateFileA(NtName("s.txt").c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << c.label;
        // Must be closed, or it would take part in the sharing check of the next row.
        EXPECT_TRUE(CloseHandle(second));
    }
}

TEST_F(FilesTest, ARefusedCreateLeavesAMappedFileWhole)
{
    // The driver's profile report: a file written through a view, sharing reading only. A second
    // process that asks for the same file must be refused before the file loses its pages, and
    // the view keeps the file's sharing after its handle is closed.
    HANDLE file = CreateFileA(NtName("report.bin").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file was just created empty, so the mapping itself extends it to 65536 bytes.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 65536, nullptr);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 65536));
    ASSERT_NE(view, nullptr);
    // From here on only the mapping and its view hold the file open, and they must keep its
    // sharing in force.
    EXPECT_TRUE(CloseHandle(file));
    std::memset(view, 'r', 65536);

    std::string name = NtName("report.bin");
    // Sharing has to hold between processes, so a check inside one process would not be enough.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HANDLE other = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   0, nullptr);
        // An expectation that failed in the child would not reach the parent's results, so the
        // outcome travels in the exit status: 0 only for a refusal with the sharing error. `_exit`
        // keeps the child from running the rest of the test program.
        _exit(other == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process was let in";
    // CREATE_ALWAYS empties a file, so an unchanged size shows that the sharing check came before
    // the truncation.
    EXPECT_EQ(std::filesystem::file_size(Path("report.bin")), 65536u);
    view[65535] = 's';  // would die of a bus error had the file been truncated

    // A reader may look at the report while it is being written.
    HANDLE reader = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    // Allowed because both sides agree: the writer shares reading, and the reader shares writing.
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(mapping));
    // The same request that the child was refused. It now succeeds and truncates the file, hence
    // the size of 0 below.
    file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the file is free once its last view and handle are gone";
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FilesTest, MissingFilesFoldersAndDirectoriesGiveTheirErrors)
{
    std::filesystem::create_directories(Path("folder"));
    // A missing file and a missing folder on the way to it give different errors. CREATE_ALWAYS
    // makes files but no folders, so it fails with ERROR_PATH_NOT_FOUND too. A folder opened as if
    // it were a file is denied.
    struct Case {
        std::string name;
        DWORD disposition;
        DWORD error;
    } cases[] = {
        {NtName("absent.bin"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {NtName("nofolder/absent.bin"), OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {NtName("nofolder/new.bin"), CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {NtName("folder"), OPEN_EXISTING, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateFileA(c.name.c_str(), GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE)
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    EXPECT_FALSE(DeleteFileA(NtName("absent.bin").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Deleting files does not extend to folders, even an empty one like this.
    EXPECT_FALSE(DeleteFileA(NtName("folder").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, ReadWriteSeekAndSizeRoundTrip)
{
    // The folder must exist first, because creating a file does not create the folders above it.
    std::filesystem::create_directories(Path("system32"));
    HANDLE file = CreateFileA(NtName("system32/data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char text[] = "0123456789";
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, text, 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_TRUE(FlushFileBuffers(file));
    // Starts at 99 so that the check sees the call really store a high half of 0.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 10u);
    EXPECT_EQ(high, 0u);

    // The position is traced from here: 3, then 7 after four bytes, 5 after going back two, 9 from
    // the end, and 10 once the last byte is read.
    EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
    // Zero-filled, so the four bytes read end in a terminator for the string comparison.
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, 4, &done, nullptr));
    EXPECT_EQ(done, 4u);
    EXPECT_STREQ(buffer, "3456");
    EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_END), 9u);
    ASSERT_TRUE(ReadFile(file, buffer, 16, &done, nullptr));
    EXPECT_EQ(done, 1u) << "a read at the end gives what is there";
    ASSERT_TRUE(ReadFile(file, buffer, 16, &done, nullptr));
    EXPECT_EQ(done, 0u) << "and then nothing, successfully";

    // 10 - 20 would land at -10, before the start of the file.
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u) << "a failed seek does not move";
    // With a high part, positions beyond 4 GB are reached (moving past the end is allowed).
    LONG distanceHigh = 1;
    // High part 1 and low part 4 mean position 4294967300. The return value is only the low half,
    // and the high half comes back through the pointer.
    EXPECT_EQ(SetFilePointer(file, 4, &distanceHigh, FILE_BEGIN), 4u);
    EXPECT_EQ(distanceHigh, 1);
    EXPECT_EQ(GetFileSize(file, nullptr), 10u) << "moving writes nothing";
    distanceHigh = 0;
    EXPECT_EQ(SetFilePointer(file, 0, &distanceHigh, FILE_BEGIN), 0u);
    EXPECT_EQ(distanceHigh, 0);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(WorkstationFolder::ReadText(Path("system32/data.bin")), "0123456789");
}

TEST_F(FilesTest, AccessAndHandleErrors)
{
    WorkstationFolder::WriteText(Path("ro.txt"), "abc");
    HANDLE reader = CreateFileA(NtName("ro.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // A nonzero start value, so that the check below shows a failed write resetting the count to
    // 0.
    DWORD done = 5;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(FlushFileBuffers(reader));
    EXPECT_TRUE(CloseHandle(reader));
    char buffer[4];
    // Every call on the closed handle must fail. No new handle is opened in between, so its value
    // cannot have been given out again.
    EXPECT_FALSE(ReadFile(reader, buffer, 3, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetFileSize(reader, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(SetFilePointer(reader, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);

    HANDLE writer = CreateFileA(NtName("ro.txt").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Write access does not include reading.
    EXPECT_FALSE(ReadFile(writer, buffer, 3, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(writer);
    EXPECT_TRUE(DeleteFileA(NtName("ro.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(Path("ro.txt")));
}

TEST_F(FilesTest, FileMappingsShowAndChangeTheFile)
{
    // Longer than 65536 bytes, so that a second view can start at the next 64 KB boundary.
    std::string contents(100000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) {
        contents[i] = static_cast<char>('a' + i % 26);
    }
    WorkstationFolder::WriteText(Path("map.bin"), contents);
    HANDLE file = CreateFileA(NtName("map.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Sizes of zero make the mapping as large as the file.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(CloseHandle(file)) << "the mapping keeps the file";

    auto* whole = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    // The whole view must lie below 4 GB, so that its addresses fit in 32 bits.
    EXPECT_LE(reinterpret_cast<uintptr_t>(whole) + contents.size(), 0x100000000ull);
    EXPECT_EQ(std::string(whole, contents.size()), contents);
    // View offsets must be multiples of 64 KB, and 65536 is the first one after zero.
    auto* tail = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 16));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail[0], contents[65536]);
    // The pattern has 'q' here, as 65536 % 26 is 16, so '#' is a visible change.
    whole[65536] = '#';
    EXPECT_EQ(tail[0], '#') << "views of one mapping share their pages";
    EXPECT_TRUE(UnmapViewOfFile(tail));
    EXPECT_TRUE(UnmapViewOfFile(whole));
    // The view is already gone, so its address no longer names one.
    EXPECT_FALSE(UnmapViewOfFile(whole));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(CloseHandle(mapping));
    // Read from the disk after the last view and the mapping are closed, so the change must have
    // reached the file itself.
    EXPECT_EQ(WorkstationFolder::ReadText(Path("map.bin"))[65536], '#');
}

TEST_F(FilesTest, AnonymousMappingsAreZeroedSharedMemory)
{
    // INVALID_HANDLE_VALUE in place of a file asks for memory that no file backs.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(mapping, nullptr);
    auto* a = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    auto* b = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 8192));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Has to come before the write below, since it checks the initial contents.
    EXPECT_EQ(b[100], 0);
    a[100] = 9;
    // The two views were mapped separately with different access and still show the same memory.
    EXPECT_EQ(b[100], 9);
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(mapping);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr)
        << "anonymous memory needs a size";
}

TEST_F(FilesTest, MappingErrors)
{
    WorkstationFolder::WriteText(Path("small.bin"), "0123");
    WorkstationFolder::WriteText(Path("empty.bin"), "");
    HANDLE reader = CreateFileA(NtName("small.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // A mapping cannot grant more than its file handle: read access alone does not allow
    // PAGE_READWRITE.
    EXPECT_EQ(CreateFileMappingA(reader, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // 100 bytes over a file of 4 would mean extending it, which needs write access.
    EXPECT_EQ(CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, 100, nullptr), nullptr)
        << "a read-only mapping cannot grow its file";
    HANDLE mapping = CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    // The same rule one level down: a view cannot be writable when its mapping is read-only.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Offset 1 lies inside the four bytes but is no multiple of 64 KB, so it is the alignment that
    // gets reported.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 1, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    // Five bytes are asked of a mapping that has four.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 5), nullptr) << "beyond the mapping";
    EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0), nullptr) << "a file handle is not a mapping";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(mapping);
    CloseHandle(reader);

    HANDLE empty = CreateFileA(NtName("empty.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(empty, INVALID_HANDLE_VALUE);
    // A size of zero takes the file's own length, and an empty file leaves nothing to map.
    EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    HANDLE grown = CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(grown, nullptr) << "a writable mapping extends its file";
    // The file has grown as soon as the mapping is made, before any view exists.
    EXPECT_EQ(GetFileSize(empty, nullptr), 4096u);
    CloseHandle(grown);
    CloseHandle(empty);
}

}  // namespace
