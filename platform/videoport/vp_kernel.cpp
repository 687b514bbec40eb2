// The HAL and kernel services a miniport calls beside the video port: DMA adapters and common
// buffers, physical addresses, memory descriptor lists, pool, and files under \SystemRoot.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "host_bridge.h"
#include "vp_machine.h"

using vp::Machine;
using vp::TheMachine;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Being 64 bits wide, this constant widens the ULONG lengths it is added to, so rounding up to a
// page can't wrap. In 32 bits a length of 0xFFFFFFFF plus 4095 would come out near zero.
const uint64_t kPage = 4096;
const uint64_t kLargestCommonBuffer = 64ull << 20;

}  // namespace

extern "C" {

// ---- DMA ---------------------------------------------------------------------------------------------------
PADAPTER_OBJECT NTAPI HalGetAdapter(PDEVICE_DESCRIPTION DeviceDescription, PULONG NumberOfMapRegisters)
{
    // One adapter object serves the whole machine. It is made on the first accepted call and
    // reused afterwards, so a later call rewrites the limits that an earlier caller's pointer
    // refers to. A refusal returns null and leaves both the adapter and *NumberOfMapRegisters as
    // they were.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    m.trace.adapterRequested = true;
    if (DeviceDescription == nullptr || NumberOfMapRegisters == nullptr || vp::TakeFault("HalGetAdapter")) {
        m.trace.adapterRefused = true;
        return nullptr;
    }
    // A PCI bus master reaching 32-bit addresses is all this machine has.
    if (!DeviceDescription->Master || DeviceDescription->InterfaceType != PCIBus ||
        !DeviceDescription->Dma32BitAddresses || DeviceDescription->ScatterGather) {
        m.trace.adapterRefused = true;
        return nullptr;
    }
    if (m.adapter == nullptr) {
        m.adapter = new _ADAPTER_OBJECT{0, 0};
    }
    m.adapter->maximumLength = DeviceDescription->MaximumLength;
    // The count is the pages in the largest transfer, rounded up, plus one for a buffer that
    // starts partway into a page: 65536 bytes give 16 + 1 = 17. A MaximumLength of 0, or the
    // machine's noMapRegisters setting, gives 0. The adapter is still returned then, so a caller
    // has to look at the count as well as the pointer.
    m.adapter->mapRegisters = m.noMapRegisters ? 0
                              : DeviceDescription->MaximumLength == 0
                                  ? 0
                                  : static_cast<ULONG>((DeviceDescription->MaximumLength + kPage - 1) / kPage + 1);
    *NumberOfMapRegisters = m.adapter->mapRegisters;
    m.trace.noMapRegisters = m.adapter->mapRegisters == 0;
    return m.adapter;
}

PVOID NTAPI HalAllocateCommonBuffer(PADAPTER_OBJECT AdapterObject, ULONG Length, PPHYSICAL_ADDRESS LogicalAddress,
                                    BOOLEAN CacheEnabled)
{
    // Backs the buffer with an anonymous memory file, gives it the next free range of host
    // physical addresses and maps it for the driver. The returned pointer and *LogicalAddress name
    // the same bytes as seen by the processor and by the bus. Each failure returns null without
    // writing *LogicalAddress.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (AdapterObject == nullptr || AdapterObject != m.adapter) {
        vp::NoteMisuse("HalAllocateCommonBuffer with an unknown adapter");
        return nullptr;
    }
    if (Length == 0 || Length > kLargestCommonBuffer || LogicalAddress == nullptr ||
        vp::TakeFault("HalAllocateCommonBuffer")) {
        return nullptr;
    }
    // Whole pages are handed out: a Length of 5000 becomes 8192, and the next buffer's physical
    // address then starts 12288 bytes further on. HalFreeCommonBuffer rounds in the same way
    // before it compares.
    uint64_t length = (Length + kPage - 1) & ~(kPage - 1);
    int fd = memfd_create("qx4r-common-buffer", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        close(fd);
        return nullptr;
    }
    vp::Segment segment;
    segment.physical = m.nextHostPhysical;
    segment.length = length;
    segment.fd = fd;
    segment.cacheEnabled = CacheEnabled != 0;
    // A page of distance between buffers keeps a run past one buffer's end out of the next.
    m.nextHostPhysical += length + kPage;
    // The segment has to be listed before the mapping is made, because MapPhysical is given a
    // physical address and a length but not the descriptor behind them. If mapping fails the entry
    // is taken off again and the descriptor closed. The physical range is not reused.
    m.segments.push_back(segment);
    void* view = vp::MapPhysical(segment.physical, length, vp::MappingKind::CommonBuffer, 0, false);
    if (view == nullptr) {
        m.segments.pop_back();
        close(fd);
        return nullptr;
    }
    // The view is stored in the list's own copy, since the local segment was copied before the
    // view existed. HalFreeCommonBuffer finds the buffer by this pointer.
    m.segments.back().kernelView = view;
    m.lastCommonBufferCached = CacheEnabled != 0;
    // The bus sees host memory at its physical addresses.
    LogicalAddress->QuadPart = static_cast<LONGLONG>(segment.physical);
    return view;
}

VOID NTAPI HalFreeCommonBuffer(PADAPTER_OBJECT AdapterObject, ULONG Length, PHYSICAL_ADDRESS LogicalAddress,
                               PVOID VirtualAddress, BOOLEAN CacheEnabled)
{
    // The buffer is looked up by its virtual address, and the other arguments must then agree with
    // what was recorded at allocation. On any mismatch the call is noted as misuse and the buffer
    // stays mapped and listed.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (AdapterObject != m.adapter) {
        vp::NoteMisuse("HalFreeCommonBuffer with an unknown adapter");
        return;
    }
    for (auto it = m.segments.begin(); it != m.segments.end(); ++it) {
        // Segments that belong to the board share this list but did not come from
        // HalAllocateCommonBuffer, so they can't be freed here.
        if (it->board || it->kernelView != VirtualAddress) {
            continue;
        }
        uint64_t length = (static_cast<uint64_t>(Length) + kPage - 1) & ~(kPage - 1);
        // Length is compared after rounding, so a buffer allocated with 5000 bytes matches any
        // length from 4097 to 8192. The address and the cache setting must match exactly.
        if (it->physical != static_cast<uint64_t>(LogicalAddress.QuadPart) || it->length != length ||
            it->cacheEnabled != (CacheEnabled != 0)) {
            vp::NoteMisuse("HalFreeCommonBuffer with a description that does not match the buffer");
            return;
        }
        vp::UnmapAddress(reinterpret_cast<uintptr_t>(VirtualAddress), vp::MappingKind::CommonBuffer);
        close(it->fd);
        // Erasing invalidates the iterator, so the function has to return here and not go on with
        // the loop.
        m.segments.erase(it);
        return;
    }
    vp::NoteMisuse("HalFreeCommonBuffer of a buffer it did not allocate");
}

PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID BaseAddress)
{
    // The result is the mapping's physical start plus the distance into the mapping: 0x234 bytes
    // into a view of physical 0x2000000 gives 0x2000234. An address outside the known mappings,
    // which includes ordinary pool or stack memory, gives 0.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = 0;
    const vp::Mapping* mapping = vp::FindMapping(reinterpret_cast<uintptr_t>(BaseAddress));
    if (mapping != nullptr) {
        physical.QuadPart =
            static_cast<LONGLONG>(mapping->physical + (reinterpret_cast<uintptr_t>(BaseAddress) - mapping->address));
    }
    return physical;
}

// ---- memory descriptor lists -------------------------------------------------------------------------------
namespace {

// True when every byte of [start, end) lies in mappings of this process with the access asked.
bool RangeAccessible(uintptr_t start, uintptr_t end, bool write)
{
    // Walks the process's mappings once, with covered marking how far the range is proven so far.
    // For [0x1800, 0x3800), a mapping 1000-3000 moves covered to 0x3000 and a following 3000-4000
    // moves it to 0x4000, which is past the end. An empty range is true without reading a line. A
    // list that can't be read makes any other range false.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    uintptr_t covered = start;
    // The kernel lists mappings in address order.
    while (covered < end && std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        size_t dash = range.find('-');
        if (dash == std::string::npos || permissions.size() < 2) {
            continue;
        }
        uintptr_t low = std::stoull(range.substr(0, dash), nullptr, 16);
        uintptr_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
        // Mappings that end at or before the proven part have no bearing on the range, so their
        // permissions must not be tested.
        if (high <= covered) {
            continue;
        }
        // With the list in address order, a mapping that starts beyond covered means there is a
        // hole at covered that no later line can fill.
        if (low > covered) {
            return false;
        }
        // Reading is required even when write access is asked, so a write-only mapping fails.
        if (permissions[0] != 'r' || (write && permissions[1] != 'w')) {
            return false;
        }
        covered = high;
    }
    return covered >= end;
}

// The exception frames of this thread that QxProbeAndLockPages has open, and the code the
// probe raised into the innermost one.
thread_local int t_probeFrames = 0;
// Both values are per thread, so a probe failing on one thread can't show up as the result of a
// probe on another.
thread_local NTSTATUS t_raised = STATUS_SUCCESS;

}  // namespace

PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, PIRP Irp)
{
    // Records a range without touching or checking its memory; that waits until
    // MmProbeAndLockPages. A null VirtualAddress is therefore accepted here and turned down by the
    // probe.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (SecondaryBuffer || Irp != nullptr) {
        vp::NoteMisuse("IoAllocateMdl for an IRP: a miniport has none");
        return nullptr;
    }
    (void)ChargeQuota;
    // One list describes at most what fits a 64 KB header of page entries, as on NT.
    const uint64_t kLargestRange = (65535ull - sizeof(MDL)) / sizeof(ULONG) * kPage;
    if (Length == 0 || Length > kLargestRange || vp::TakeFault("IoAllocateMdl")) {
        return nullptr;
    }
    uintptr_t start = reinterpret_cast<uintptr_t>(VirtualAddress);
    PMDL mdl = new MDL{};
    // The address is split into its page and the offset within it: 0x12345678 becomes StartVa
    // 0x12345000 and ByteOffset 0x678. The probe adds the two to get the start back.
    mdl->StartVa = reinterpret_cast<PVOID>(start & ~(kPage - 1));
    mdl->ByteOffset = static_cast<ULONG>(start & (kPage - 1));
    mdl->ByteCount = Length;
    // The map holds each live list with a flag telling whether its pages are locked. The lock,
    // unlock and free calls go by this flag and not by MdlFlags, which the driver could change.
    m.mdls[mdl] = false;
    return mdl;
}

VOID NTAPI IoFreeMdl(PMDL Mdl)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.mdls.find(Mdl);
    if (it == m.mdls.end()) {
        vp::NoteMisuse("IoFreeMdl of a list IoAllocateMdl did not make");
        return;
    }
    // A list that is still locked is noted as misuse but freed all the same, so its pointer is
    // invalid after this call either way.
    if (it->second) {
        vp::NoteMisuse("IoFreeMdl of a list whose pages are still locked");
    }
    delete Mdl;
    m.mdls.erase(it);
}

VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation)
{
    // The function returns nothing, so a failed probe is reported through t_raised, which
    // QxProbeAndLockPages reads. Success sets both the driver's flag in the list and the machine's
    // own record. Locking here is bookkeeping: no host call pins the pages.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.mdls.find(MemoryDescriptorList);
    if (it == m.mdls.end() || it->second) {
        vp::NoteMisuse("MmProbeAndLockPages of an unknown or already locked list");
        return;
    }
    (void)AccessMode;
    uintptr_t start = reinterpret_cast<uintptr_t>(MemoryDescriptorList->StartVa) + MemoryDescriptorList->ByteOffset;
    uintptr_t end = start + MemoryDescriptorList->ByteCount;
    // Anything but a plain read needs writable memory, so a modify operation is checked like a
    // write.
    bool write = Operation != IoReadAccess;
    // The end < start test catches a range that wraps round the top of the address space. It must
    // come before RangeAccessible, which would take such a range as already covered and answer
    // true.
    if (end < start || start == 0 || vp::TakeFault("MmProbeAndLockPages") || !RangeAccessible(start, end, write)) {
        // NT raises STATUS_ACCESS_VIOLATION here; without a frame to catch it the machine stops.
        if (t_probeFrames == 0) {
            vp::NoteMisuse("MmProbeAndLockPages raised an exception outside an exception frame");
        }
        t_raised = STATUS_ACCESS_VIOLATION;
        return;
    }
    MemoryDescriptorList->MdlFlags |= MDL_PAGES_LOCKED;
    it->second = true;
}

VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList)
{
    // Clears the lock state so that the list may be probed again or freed. Unlocking an unknown
    // list, or one that isn't locked, is noted and changes nothing.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.mdls.find(MemoryDescriptorList);
    if (it == m.mdls.end() || !it->second) {
        vp::NoteMisuse("MmUnlockPages of a list whose pages are not locked");
        return;
    }
    MemoryDescriptorList->MdlFlags &= ~MDL_PAGES_LOCKED;
    it->second = false;
}

NTSTATUS NTAPI QxProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation)
{
    // Stands in for an exception frame round MmProbeAndLockPages and turns the raised code into a
    // return value. The count tells the probe that a frame is open, so a failure is not noted as
    // misuse.
    t_probeFrames++;
    // The enclosing frame's code is set aside and put back afterwards, so nested probes don't
    // overwrite each other's result. Starting from STATUS_SUCCESS keeps an older failure from
    // being returned as this one's.
    NTSTATUS outer = t_raised;
    t_raised = STATUS_SUCCESS;
    MmProbeAndLockPages(Mdl, AccessMode, Operation);
    NTSTATUS status = t_raised;
    t_raised = outer;
    t_probeFrames--;
    return status;
}

// ---- pool ----------------------------------------------------------------------------------------------
PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes)
{
    (void)PoolType;
    // The block comes from the host heap and is recorded with its size in m.pool, which is how
    // ExFreePool knows its own blocks. A request for 0 bytes gets null, and the memory is not
    // cleared.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (NumberOfBytes == 0 || vp::TakeFault("ExAllocatePool")) {
        return nullptr;
    }
    void* block = std::malloc(NumberOfBytes);
    if (block != nullptr) {
        m.pool[block] = NumberOfBytes;
    }
    return block;
}

VOID NTAPI ExFreePool(PVOID P)
{
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.pool.find(P);
    // Failed allocations are never recorded, so freeing null ends up here as misuse too, unlike
    // free() in C. A second free of the same block does the same as long as its address has not
    // been handed out again.
    if (it == m.pool.end()) {
        vp::NoteMisuse("ExFreePool of a block not from the pool");
        return;
    }
    std::free(P);
    m.pool.erase(it);
}

// ---- files ---------------------------------------------------------------------------------------------
NTSTATUS NTAPI ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                            ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                            ULONG EaLength)
{
    (void)AllocationSize;
    (void)FileAttributes;
    (void)ShareAccess;
    (void)EaBuffer;
    (void)EaLength;
    // Opens an existing file for reading, under the host path that MapKernelFileName gives for the
    // kernel name. *FileHandle is written on success alone. Calls refused for their parameters or
    // access return before the trace and the status block are touched.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    if (FileHandle == nullptr || ObjectAttributes == nullptr || ObjectAttributes->ObjectName == nullptr ||
        IoStatusBlock == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    // Kernel-mode readers of existing files are all this needs to serve.
    if (CreateDisposition != FILE_OPEN || (DesiredAccess & (GENERIC_WRITE | DELETE)) != 0) {
        return STATUS_NOT_SUPPORTED;
    }
    const UNICODE_STRING* name = ObjectAttributes->ObjectName;
    // Length in a UNICODE_STRING counts bytes and the buffer need not end in a zero, so the
    // character count is worked out here: 24 bytes are 12 two-byte characters.
    std::string ntName = vp::Narrow(name->Buffer, name->Length / sizeof(WCHAR));
    std::string path = vp::MapKernelFileName(ntName);
    // The file part of the trace describes the latest open, so results of an earlier file are
    // cleared before this one can fail.
    m.trace.fileOpenAttempted = true;
    m.trace.filePath = path;
    m.trace.fileOpened = false;
    m.trace.sizeKnown = false;
    m.trace.readError = false;
    m.trace.bytesRead = 0;

    NTSTATUS status = STATUS_SUCCESS;
    struct stat info;
    int fd = -1;
    // The fault is matched against the kernel name the driver used, not the host path. A fault
    // taken here skips the host calls altogether.
    if (vp::TakeFault("ZwCreateFile", ntName)) {
        status = STATUS_ACCESS_DENIED;
    } else if (stat(path.c_str(), &info) != 0) {
        status = errno == ENOENT ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
    } else if (S_ISDIR(info.st_mode) && (CreateOptions & FILE_NON_DIRECTORY_FILE) != 0) {
        status = STATUS_FILE_IS_A_DIRECTORY;
    } else {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            status = errno == EACCES ? STATUS_ACCESS_DENIED : STATUS_OBJECT_NAME_NOT_FOUND;
        }
    }
    m.trace.openStatus = status;
    IoStatusBlock->Status = status;
    IoStatusBlock->Information = 0;
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // Handles go up in steps of four, as NT's do, and are not reused here, so a handle kept after
    // ZwClose doesn't come to mean a newer file.
    uintptr_t handle = m.nextFile;
    m.nextFile += 4;
    m.files[handle] = vp::KernelFile{fd, path, 0};
    m.trace.fileOpened = true;
    *FileHandle = reinterpret_cast<HANDLE>(handle);
    IoStatusBlock->Information = 1;  // FILE_OPENED
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                      ULONG Length, FILE_INFORMATION_CLASS FileInformationClass)
{
    // The handle, class and buffer size are checked in that order, and these refusals leave the
    // caller's buffers untouched. A null IoStatusBlock is reported as an invalid handle.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.files.find(reinterpret_cast<uintptr_t>(FileHandle));
    if (it == m.files.end() || IoStatusBlock == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    if (FileInformationClass != FileStandardInformation) {
        return STATUS_INVALID_INFO_CLASS;
    }
    if (FileInformation == nullptr || Length < sizeof(FILE_STANDARD_INFORMATION)) {
        return STATUS_INFO_LENGTH_MISMATCH;
    }
    if (vp::TakeFault("ZwQueryInformationFile")) {
        IoStatusBlock->Status = STATUS_IO_DEVICE_ERROR;
        return STATUS_IO_DEVICE_ERROR;
    }
    struct stat info;
    if (fstat(it->second.fd, &info) != 0) {
        return STATUS_IO_DEVICE_ERROR;
    }
    FILE_STANDARD_INFORMATION standard;
    // Clearing the structure first gives the fields not set below, and any padding, a value of
    // zero before the whole is copied out.
    std::memset(&standard, 0, sizeof(standard));
    standard.EndOfFile.QuadPart = info.st_size;
    // The allocation size is the file size rounded up to 512 bytes: 1000 gives 1024, and 0 stays
    // 0.
    standard.AllocationSize.QuadPart = (info.st_size + 511) / 512 * 512;
    standard.NumberOfLinks = static_cast<ULONG>(info.st_nlink);
    standard.Directory = S_ISDIR(info.st_mode) ? TRUE : FALSE;
    std::memcpy(FileInformation, &standard, sizeof(standard));
    m.trace.sizeKnown = true;
    m.trace.fileSize = static_cast<uint64_t>(info.st_size);
    IoStatusBlock->Status = STATUS_SUCCESS;
    IoStatusBlock->Information = sizeof(standard);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                          PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER ByteOffset,
                          PULONG Key)
{
    (void)Key;
    // Reads are synchronous, so a request with an event or a completion routine is refused.
    // Reading 64 bytes at position 60 of a 100-byte file succeeds with 40 in Information, and the
    // next read without an offset gets STATUS_END_OF_FILE.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.files.find(reinterpret_cast<uintptr_t>(FileHandle));
    if (it == m.files.end() || IoStatusBlock == nullptr) {
        return STATUS_INVALID_HANDLE;
    }
    if (Event != nullptr || ApcRoutine != nullptr || ApcContext != nullptr) {
        return STATUS_NOT_SUPPORTED;
    }
    // Without a ByteOffset the read goes on from where the last one stopped. An explicit offset
    // also moves that position, so a following read without one continues after it.
    uint64_t position = ByteOffset != nullptr ? static_cast<uint64_t>(ByteOffset->QuadPart) : it->second.position;
    IoStatusBlock->Information = 0;
    if (vp::TakeFault("ZwReadFile")) {
        m.trace.readError = true;
        IoStatusBlock->Status = STATUS_IO_DEVICE_ERROR;
        return STATUS_IO_DEVICE_ERROR;
    }
    // pread leaves the descriptor's own offset alone, which makes the position kept in m.files the
    // single record of where the file stands.
    ssize_t done = pread(it->second.fd, Buffer, Length, static_cast<off_t>(position));
    if (done < 0) {
        m.trace.readError = true;
        IoStatusBlock->Status = STATUS_IO_DEVICE_ERROR;
        return STATUS_IO_DEVICE_ERROR;
    }
    // A zero-length read also returns 0 bytes, so Length is tested to keep it a success and not
    // the end of the file.
    if (done == 0 && Length > 0) {
        IoStatusBlock->Status = STATUS_END_OF_FILE;
        return STATUS_END_OF_FILE;
    }
    it->second.position = position + static_cast<uint64_t>(done);
    m.trace.bytesRead += static_cast<uint64_t>(done);
    IoStatusBlock->Status = STATUS_SUCCESS;
    IoStatusBlock->Information = static_cast<ULONG_PTR>(done);
    return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwClose(HANDLE Handle)
{
    // Closes the host descriptor and forgets the handle. A handle that is unknown or already
    // closed gets STATUS_INVALID_HANDLE and is not noted as misuse, unlike a wrong free of pool or
    // a list.
    Machine& m = TheMachine();
    Lock lock(m.lock);
    auto it = m.files.find(reinterpret_cast<uintptr_t>(Handle));
    if (it == m.files.end()) {
        return STATUS_INVALID_HANDLE;
    }
    close(it->second.fd);
    m.files.erase(it);
    return STATUS_SUCCESS;
}

}  // extern "C"
