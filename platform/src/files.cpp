// kernel32's file and file-mapping services over POSIX files and mmap, and the mapping of NT
// file names onto the workstation's folders.
#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal.h"
#include "standin/standin.h"

namespace qx4r_platform_detail {

// Folds only the bytes A to Z, whatever the locale. Bytes of a multi-byte UTF-8 character lie
// above that range and pass unchanged, so names that differ in the case of an accented letter stay
// different.
std::string AsciiLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Folding never changes a length, so unequal sizes settle the answer before any copy is made.
bool EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && AsciiLower(a) == AsciiLower(b);
}

// Translates from errno alone. ENOENT is ambiguous on NT, so callers that know the path go through
// OpenError instead. Unlisted values become ERROR_GEN_FAILURE, so a failure is never reported as
// success.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // A folder where a file was expected counts as access denied, which agrees with the explicit
    // folder checks in CreateFileA and DeleteFileA.
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        // Reached when CREATE_NEW meets an existing file. ERROR_ALREADY_EXISTS is kept for calls
        // that succeed.
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

namespace {

// A missing file in an existing folder is "file not found"; a missing folder on the way is
// "path not found", as NT tells them apart.
DWORD MissingFileError(const std::string& path)
{
    // Without a slash the folder is the current one, and with the only slash in front it is the
    // root. Neither needs a lookup, so just the file can be missing.
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    struct stat st;
    // For "/r/a/x.bin" this is "/r/a". If that is a folder, only the file is missing; if it is
    // absent or is itself a file, the path is at fault.
    std::string folder = path.substr(0, slash);
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_PATH_NOT_FOUND;
}

// Takes the error by value because the stat inside MissingFileError may overwrite errno.
DWORD OpenError(int error, const std::string& path)
{
    return error == ENOENT ? MissingFileError(path) : ErrorFromErrno(error);
}

// NT names are case-insensitive, this machine's are not: each component that does not exist as
// spelt is matched against the folder's entries without regard to case. Components that match
// nothing stay as given (the file may be about to be created).
std::string ResolveCase(const std::string& path)
{
    if (path.empty()) {
        return path;
    }
    // Holds the part of the path handled so far, in the spelling found on disk. With
    // "/data/Log.txt" on disk, "/DATA/log.TXT" grows from "/" to "/data" to "/data/Log.txt".
    std::string resolved;
    std::string::size_type pos = 0;
    if (path[0] == '/') {
        resolved = "/";
        pos = 1;
    }
    bool searching = true;
    // pos may equal the size after a trailing slash. substr then yields an empty part, no further
    // slash is found, and the loop ends.
    while (pos <= path.size()) {
        std::string::size_type slash = path.find('/', pos);
        std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // Empty parts come from doubled slashes, which thus collapse into one.
        if (!part.empty()) {
            std::string candidate = resolved.empty() || resolved.back() == '/' ? resolved + part
                                                                               : resolved + "/" + part;
            struct stat st;
            // The exact spelling wins, and the folder is scanned only when that is absent. lstat
            // rather than stat lets a link with a missing target count as present, so it is not
            // swapped for another entry.
            if (searching && part != "." && part != ".." && lstat(candidate.c_str(), &st) != 0) {
                // An empty prefix means a relative path at its first component, so the current
                // folder is searched.
                std::string folder = resolved.empty() ? "." : resolved;
                std::string match;
                // A folder that cannot be opened leaves match empty and is handled as if nothing
                // matched.
                if (DIR* dir = opendir(folder.c_str())) {
                    while (dirent* entry = readdir(dir)) {
                        // If several entries differ only in case and none is spelt as asked, the
                        // first one readdir delivers is taken, and that order is not fixed.
                        if (EqualsNoCase(entry->d_name, part)) {
                            match = entry->d_name;
                            break;
                        }
                    }
                    closedir(dir);
                }
                if (!match.empty()) {
                    candidate = resolved.empty() || resolved.back() == '/' ? resolved + match
                                                                           : resolved + "/" + match;
                } else {
                    searching = false;  // nothing below a missing folder can exist
                }
            }
            resolved = candidate;
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    // Splitting drops a trailing slash, so it is put back; open then still refuses "file.txt/"
    // when that names a plain file.
    if (path.size() > 1 && path.back() == '/' && resolved.back() != '/') {
        resolved += '/';
    }
    return resolved;
}

// Owns its descriptor: destroying the object closes it, so nothing else may close fd.
struct FileObject : KernelObject {
    FileObject() : KernelObject(ObjectKind::File) {}
    ~FileObject() override
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    int fd = -1;
    // The mask the caller asked for, not the mode of the descriptor, which CreateFileA may open
    // wider. Each operation checks this field, so the extra rights stay out of reach.
    DWORD access = 0;
    std::mutex mutex;  // one file position: reads, writes and seeks of one handle in turn
};

// Owns a descriptor like FileObject, and keeps the limits that MapViewOfFile checks each view
// against.
struct MappingObject : KernelObject {
    MappingObject() : KernelObject(ObjectKind::FileMapping) {}
    ~MappingObject() override
    {
        // fd is still -1 when CreateFileMappingA gives up before it has a descriptor, so there may
        // be nothing to close.
        if (fd >= 0) {
            close(fd);
        }
    }
    int fd = -1;  // its own descriptor: the mapping outlives the file handle it was made from
    DWORD protect = 0;
    // Fixed at creation and never 0 once creation succeeds; a view must end at or before it.
    unsigned long long size = 0;
    std::string name;
};

// One mutex guards both tables. Hold it for any access to either.
struct Mappings {
    std::mutex mutex;
    // munmap needs a length but UnmapViewOfFile receives only the address, so the length is
    // remembered here.
    std::unordered_map<uintptr_t, std::size_t> views;  // base -> mapped length
    // Weak, so the table does not keep a mapping alive by its name. An expired entry stays until
    // CreateFileMappingA is asked for the same name again.
    std::map<std::string, std::weak_ptr<MappingObject>> named;
};

Mappings& FileMappings()
{
    // Made on first use, which C++ guards against racing threads, and never deleted, so calls made
    // while static objects are being destroyed still find it.
    static Mappings* mappings = new Mappings;
    return *mappings;
}

// NT's rule for view offsets, coarser than the usual page: mmap would take offset 4096 on a system
// with 4 KB pages, but MapViewOfFile refuses it.
constexpr unsigned long long kAllocationGranularity = 65536;

}  // namespace
}  // namespace qx4r_platform_detail

using namespace qx4r_platform_detail;

namespace standin {

std::string WorkstationRoot()
{
    bool found = false;
    std::string root = GetEnvironment("QX4R_ROOT", &found);
    // A variable set to an empty string counts as unset; otherwise the joined names would start at
    // the file system's root.
    if (!found || root.empty()) {
        return "./qx4r-workstation";
    }
    // Callers append "/" themselves, so "/srv/q//" becomes "/srv/q". The size test keeps a lone
    // "/" from becoming empty.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

std::string MapFileName(const char* name)
{
    if (name == nullptr) {
        return std::string();
    }
    std::string text = name;
    static const char kSystemRoot[] = "\\systemroot";
    // The length without the terminating null, 11 characters.
    const std::size_t prefix = sizeof kSystemRoot - 1;
    std::string mapped;
    // The prefix must end the name or be followed by a separator, so "\SystemRootX\a" is left as
    // an ordinary name.
    if (text.size() >= prefix && EqualsNoCase(text.substr(0, prefix), kSystemRoot) &&
        (text.size() == prefix || text[prefix] == '\\' || text[prefix] == '/')) {
        std::string rest = text.substr(prefix);
        // Drops all leading separators, so "\SystemRoot\\a" and "\SystemRoot\a" map to the same
        // file.
        while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
            rest.erase(0, 1);
        }
        mapped = rest.empty() ? WorkstationRoot() : WorkstationRoot() + "/" + rest;
    } else {
        mapped = text;
    }
    // Must come before ResolveCase, which splits only at forward slashes.
    for (char& c : mapped) {
        if (c == '\\') {
            c = '/';
        }
    }
    return ResolveCase(mapped);
}

}  // namespace standin

namespace {

// NT checks every open of a file against the handles already open on it: what the new handle
// will do must be within what each of them shares, and what each of them does must be within
// what the new one shares. Without that, a second process that opens a file the first has mapped
// with CREATE_ALWAYS truncates it under the first one's view, and the first dies of a bus error
// on its next store. POSIX has no such check, so every handle marks what it does and what it
// denies with shared locks on bytes far beyond any file's end. The locks belong to the open file
// description, so they hold across processes, between two handles of one process, and through
// the duplicate a file mapping keeps, and they go when the last of those closes. A fifth byte
// makes the test and the marking one step between processes.
enum ShareByte : off_t { ReadingByte, WritingByte, DenyReadByte, DenyWriteByte, GateByte };
constexpr off_t kShareLockBase = std::numeric_limits<off_t>::max() - 16;

int LockShareByte(int fd, ShareByte byte, short type, int command)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + byte;
    lock.l_len = 1;
    int result;
    do {
        result = fcntl(fd, command, &lock);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        return -1;
    }
    return command == F_OFD_GETLK ? (lock.l_type != F_UNLCK) : 0;
}

// False when another handle's access or sharing conflicts with this one's; true otherwise, and
// also on a file system without locks, which lets every open in as POSIX does.
bool ClaimShareAccess(int fd, DWORD access, DWORD share)
{
    // A descriptor the file let open only one way cannot take the gate; it goes without.
    bool gated = LockShareByte(fd, GateByte, F_WRLCK, F_OFD_SETLKW) == 0;
    if (!gated && errno != EBADF) {
        return true;
    }
    struct Rule {
        bool asked;
        ShareByte held;
    };
    bool read = (access & GENERIC_READ) != 0, write = (access & GENERIC_WRITE) != 0;
    const Rule conflicts[] = {
        {read, DenyReadByte},
        {write, DenyWriteByte},
        {!(share & FILE_SHARE_READ), ReadingByte},
        {!(share & FILE_SHARE_WRITE), WritingByte},
    };
    bool granted = true;
    for (const Rule& rule : conflicts) {
        if (rule.asked && LockShareByte(fd, rule.held, F_WRLCK, F_OFD_GETLK) == 1) {
            granted = false;
        }
    }
    if (granted) {
        const Rule marks[] = {
            {read, ReadingByte},
            {write, WritingByte},
            {!(share & FILE_SHARE_READ), DenyReadByte},
            {!(share & FILE_SHARE_WRITE), DenyWriteByte},
        };
        for (const Rule& mark : marks) {
            if (mark.asked) {
                LockShareByte(fd, mark.held, F_RDLCK, F_OFD_SETLK);
            }
        }
    }
    if (gated) {
        LockShareByte(fd, GateByte, F_UNLCK, F_OFD_SETLK);
    }
    return granted;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD attributes, HANDLE templateFile)
{
    (void)security;
    (void)attributes;
    (void)templateFile;
    if (name == nullptr || *name == '\0') {
        SetError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default:
        SetError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The file is truncated only once the sharing check has let this handle in: another
    // handle's view of it must not lose its pages to a refused open.
    bool truncate = (flags & O_TRUNC) != 0;
    flags &= ~O_TRUNC;
    if (truncate && !write) {
        // CREATE_ALWAYS without write access still truncates on NT; POSIX needs write access.
        flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
    }
    std::string path = standin::MapFileName(name);
    struct stat st;
    bool existed = stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        SetError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The descriptor is opened for reading and writing where the file allows it, whatever the
    // handle may do: the sharing marks need both kinds of lock, and every read, write and
    // mapping checks the handle's own access.
    int fd;
    do {
        fd = open(path.c_str(), (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
        do {
            fd = open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        SetError(OpenError(errno, path));
        return INVALID_HANDLE_VALUE;
    }
    if (!ClaimShareAccess(fd, access, share)) {
        close(fd);
        SetError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        DWORD error = ErrorFromErrno(errno);
        close(fd);
        SetError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>();
    file->fd = fd;
    file->access = access;
    HANDLE handle = InsertHandle(file);
    // CREATE_ALWAYS and OPEN_ALWAYS report whether the file was there before.
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) {
        SetError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    } else {
        SetError(ERROR_SUCCESS);
    }
    return handle;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    if (bytesRead) {
        *bytesRead = 0;
    }
    auto object = LookupHandleAs<FileObject>(file, ObjectKind::File);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A null buffer is accepted for zero bytes, and such a call succeeds without reading.
    if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) {
        SetError(overlapped != nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
        return FALSE;
    }
    if (!(object->access & GENERIC_READ)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Held across the whole loop, so one request that needs several reads gets consecutive bytes
    // even if other threads use the same handle.
    std::lock_guard<std::mutex> lock(object->mutex);
    DWORD done = 0;
    // read may deliver less than asked. With 600 bytes left and 1000 wanted, the first pass gives
    // 600, the next gives 0, and the call succeeds with 600.
    while (done < bytes) {
        ssize_t n = read(object->fd, static_cast<char*>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Reports the bytes that arrived before the error, so the file position and the count
            // agree.
            if (bytesRead) {
                *bytesRead = done;
            }
            SetError(ErrorFromErrno(errno));
            return FALSE;
        }
        if (n == 0) {
            break;  // end of file: a synchronous read succeeds with fewer bytes
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesRead) {
        *bytesRead = done;
    }
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped)
{
    if (bytesWritten) {
        *bytesWritten = 0;
    }
    auto object = LookupHandleAs<FileObject>(file, ObjectKind::File);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) {
        SetError(overlapped != nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOACCESS);
        return FALSE;
    }
    if (!(object->access & GENERIC_WRITE)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Covers the whole loop, so the pieces of two writes through one handle cannot mix.
    std::lock_guard<std::mutex> lock(object->mutex);
    DWORD done = 0;
    // A short write continues where it stopped: if 4096 of 8192 bytes went out, the next pass
    // starts at buffer + 4096 with 4096 to go.
    while (done < bytes) {
        ssize_t n = write(object->fd, static_cast<const char*>(buffer) + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes written before the error stay in the file, so the count tells the caller how
            // far it got.
            if (bytesWritten) {
                *bytesWritten = done;
            }
            SetError(ErrorFromErrno(errno));
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten) {
        *bytesWritten = done;
    }
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method)
{
    auto object = LookupHandleAs<FileObject>(file, ObjectKind::File);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With distanceHigh the two halves form one signed 64-bit distance: high -1 and low -16 give
    // -16, but high 0 and low -16 give 4294967280. The low half passes through DWORD so that its
    // sign does not spill into the high half. Without distanceHigh it is a signed 32-bit distance.
    long long move = distanceHigh
                         ? static_cast<long long>((static_cast<unsigned long long>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                  static_cast<DWORD>(distance))
                         : static_cast<long long>(distance);
    int whence;
    switch (method) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Covers the reading of the old position and the final seek, so no other read or write on this
    // handle moves the position in between.
    std::lock_guard<std::mutex> lock(object->mutex);
    // The target is worked out before anything moves, instead of letting lseek apply the distance,
    // so a refused request leaves the position as it was.
    off_t current = lseek(object->fd, 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : current;
    if (whence == SEEK_END) {
        struct stat st;
        if (fstat(object->fd, &st) != 0) {
            SetError(ErrorFromErrno(errno));
            return INVALID_SET_FILE_POINTER;
        }
        base = st.st_size;
    }
    long long target = static_cast<long long>(base) + move;
    // From position 10 a move of -20 gives -10 and is refused here with NT's own code; lseek would
    // report a plain EINVAL.
    if (target < 0) {
        SetError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // The limit is 0xFFFFFFFE because 0xFFFFFFFF is the failure value, which a caller without the
    // high half could mistake for an error.
    if (distanceHigh == nullptr && target > 0xFFFFFFFELL) {
        // The result would not fit the single 32-bit return value.
        SetError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // A target past the end is allowed and does not lengthen the file; a later write there does.
    if (lseek(object->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        SetError(ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) {
        *distanceHigh = static_cast<LONG>(static_cast<unsigned long long>(target) >> 32);
    }
    // A low part of 0xFFFFFFFF is a valid position of a large file; the cleared last error tells it
    // from a failure.
    SetError(ERROR_SUCCESS);
    // Position 0x100000010 returns 0x10 here, with 1 stored in distanceHigh.
    return static_cast<DWORD>(target & 0xFFFFFFFFu);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    auto object = LookupHandleAs<FileObject>(file, ObjectKind::File);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    struct stat st;
    // Asks about the descriptor, not the name, and does not touch the file position, so the
    // object's mutex is not needed.
    if (fstat(object->fd, &st) != 0) {
        SetError(ErrorFromErrno(errno));
        return INVALID_FILE_SIZE;
    }
    unsigned long long size = static_cast<unsigned long long>(st.st_size);
    if (sizeHigh) {
        *sizeHigh = static_cast<DWORD>(size >> 32);
    }
    // Lets a caller tell a low half of 0xFFFFFFFF from INVALID_FILE_SIZE.
    SetError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL WINAPI FlushFileBuffers(HANDLE file)
{
    auto object = LookupHandleAs<FileObject>(file, ObjectKind::File);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(object->access & GENERIC_WRITE)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // fsync answers EINVAL for things that cannot be synchronised, such as some special files;
    // that counts as done.
    if (fsync(object->fd) != 0 && errno != EINVAL) {
        SetError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR name)
{
    if (name == nullptr || *name == '\0') {
        SetError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string path = standin::MapFileName(name);
    struct stat st;
    // lstat looks at the name itself, so a link to a folder is not taken for a folder, and unlink
    // removes only the link.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The name goes at once, while handles already open on the file keep working until they are
    // closed.
    if (unlink(path.c_str()) != 0) {
        SetError(OpenError(errno, path));
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCSTR name)
{
    (void)security;
    // Checked before the name lookup, so a bad protection fails even when the named mapping
    // exists.
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    unsigned long long size = (static_cast<unsigned long long>(sizeHigh) << 32) | sizeLow;
    Mappings& m = FileMappings();
    // Held to the end, so two threads that create the same name get one mapping: the second finds
    // what the first registered.
    std::lock_guard<std::mutex> lock(m.mutex);
    if (name != nullptr && *name != '\0') {
        // Names match exactly, case included. When a live mapping is found, this call's file, size
        // and protection are not compared with it; the mapping keeps its own.
        auto it = m.named.find(name);
        if (it != m.named.end()) {
            if (auto existing = it->second.lock()) {
                // Opening a named mapping that exists gives a new handle to it.
                HANDLE handle = InsertHandle(existing);
                SetError(ERROR_ALREADY_EXISTS);
                return handle;
            }
            // The mapping behind this entry is gone, so the name is free to be created anew.
            m.named.erase(it);
        }
    }
    auto mapping = std::make_shared<MappingObject>();
    mapping->protect = protect;
    if (file == INVALID_HANDLE_VALUE) {
        // Memory backed only by the paging file: must have a size.
        if (size == 0) {
            SetError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // An anonymous memory file that appears in no folder. Its label is for diagnostics only
        // and need not be unique.
        int fd = memfd_create("qx4r-section", MFD_CLOEXEC);
        if (fd < 0) {
            SetError(ErrorFromErrno(errno));
            return nullptr;
        }
        // Stored before the next step can fail, so the early return closes the descriptor through
        // the destructor.
        mapping->fd = fd;
        // A new memory file has length 0, and touching a mapped page beyond the end raises a bus
        // error. Setting the length also makes the contents read as zeros.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            SetError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else {
        auto object = LookupHandleAs<FileObject>(file, ObjectKind::File);
        if (!object) {
            SetError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        bool readable = (object->access & GENERIC_READ) != 0;
        bool writable = (object->access & GENERIC_WRITE) != 0;
        // Read access is needed for either protection, because every view is mapped readable.
        if (!readable || (protect == PAGE_READWRITE && !writable)) {
            SetError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        struct stat st;
        if (fstat(object->fd, &st) != 0) {
            SetError(ErrorFromErrno(errno));
            return nullptr;
        }
        unsigned long long fileSize = static_cast<unsigned long long>(st.st_size);
        // Size 0 asks for the file's current length, so a file of 5000 bytes gives a mapping of
        // 5000.
        if (size == 0) {
            if (fileSize == 0) {
                SetError(ERROR_FILE_INVALID);  // an empty file cannot be mapped at its own size
                return nullptr;
            }
            size = fileSize;
        }
        // For a file of 1000 bytes and a size of 4096, a PAGE_READWRITE mapping grows the file to
        // 4096 with zeros, and it keeps that length after the mapping is gone.
        if (size > fileSize) {
            // A writable mapping larger than its file extends the file; a read-only one cannot.
            if (protect != PAGE_READWRITE) {
                SetError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            if (ftruncate(object->fd, static_cast<off_t>(size)) != 0) {
                SetError(ErrorFromErrno(errno));
                return nullptr;
            }
        }
        // The copy shares the file position with the original, which does no harm because mmap
        // works by explicit offset.
        int fd = fcntl(object->fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            SetError(ErrorFromErrno(errno));
            return nullptr;
        }
        mapping->fd = fd;
    }
    mapping->size = size;
    if (name != nullptr && *name != '\0') {
        mapping->name = name;
        // Registered only after the steps above have succeeded, so a failed creation leaves no
        // name behind.
        m.named[name] = mapping;
    }
    HANDLE handle = InsertHandle(mapping);
    SetError(ERROR_SUCCESS);
    return handle;
}

LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto object = LookupHandleAs<MappingObject>(mapping, ObjectKind::FileMapping);
    if (!object) {
        SetError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // FILE_MAP_WRITE alone is enough for a view that can also be read; either bit will do, but at
    // least one must be set.
    bool write = (access & FILE_MAP_WRITE) != 0;
    bool read = (access & FILE_MAP_READ) != 0;
    if (!write && !read) {
        SetError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The view may ask for less than the mapping allows, never for more.
    if (write && object->protect != PAGE_READWRITE) {
        SetError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    unsigned long long offset = (static_cast<unsigned long long>(offsetHigh) << 32) | offsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Rules out an offset past the end first, so the subtractions below cannot wrap around. An
    // offset exactly at the end with bytes 0 would give an empty view, which mmap cannot make.
    if (offset > object->size || (bytes == 0 && offset == object->size)) {
        SetError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Zero bytes means the rest of the mapping: size 100000 and offset 65536 give a view of 34464.
    unsigned long long length = bytes == 0 ? object->size - offset : bytes;
    if (length > object->size - offset) {
        SetError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Views go below 4 GB like everything else on the 32-bit target, so their addresses can travel
    // in record words too.
    int protection = PROT_READ | (write ? PROT_WRITE : 0);
    // MAP_SHARED makes changes visible to the other views of the mapping and carries them to the
    // file. The view does not depend on the descriptor afterwards, so it stays valid when the
    // mapping's handle is closed.
    void* base = MapLow(static_cast<std::size_t>(length), protection, MAP_SHARED, object->fd,
                        static_cast<long long>(offset));
    if (base == nullptr) {
        SetError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Mappings& m = FileMappings();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Records the requested length; munmap rounds it up to whole pages by itself.
    m.views[reinterpret_cast<uintptr_t>(base)] = static_cast<std::size_t>(length);
    return base;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID base)
{
    Mappings& m = FileMappings();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Only the exact address MapViewOfFile returned is found. An address inside the view, or one
    // already unmapped, fails without touching memory.
    auto it = m.views.find(reinterpret_cast<uintptr_t>(base));
    if (it == m.views.end()) {
        SetError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // The lock spans munmap and erase. Once the range is free, another thread may map a new view
    // at the same address, but it has to wait to record it, so the erase cannot remove the
    // newcomer's entry.
    munmap(const_cast<void*>(base), it->second);
    m.views.erase(it);
    return TRUE;
}

}  // extern "C"
