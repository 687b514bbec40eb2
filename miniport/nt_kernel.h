// Kernel and HAL services the miniport calls beside the video port.
//
// The DDK's kernel headers cannot be combined with <video.h>, so on Windows the miniport
// declares the few it needs itself, exactly as the kernel exports them; on the workstation the
// stand-in <ntddk.h> declares the same set.
#ifndef QX4R_MINIPORT_NT_KERNEL_H
#define QX4R_MINIPORT_NT_KERNEL_H

#if defined(_WIN32)

#ifdef __cplusplus
extern "C" {
#endif

// Declares kernel types, constants and imports for three jobs: DMA memory shared with a device,
// locking of caller memory, and reading a file. Common buffers start with HalGetAdapter and go
// back through HalFreeCommonBuffer. Caller memory is described by an MDL, locked, unlocked, and
// the MDL freed, in that order. Files are opened, queried, read and closed through the Zw calls.
// Layouts and numeric values must match the kernel's own, since no shared header checks them.
typedef ULONG ACCESS_MASK;

#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#endif

#define DEVICE_DESCRIPTION_VERSION 0x0000

// Filled in by the caller and read by HalGetAdapter. Field order and widths are part of the binary
// interface; unused fields should be zero.
typedef struct _DEVICE_DESCRIPTION {
    ULONG Version;
    BOOLEAN Master;
    BOOLEAN ScatterGather;
    BOOLEAN DemandMode;
    BOOLEAN AutoInitialize;
    BOOLEAN Dma32BitAddresses;
    BOOLEAN IgnoreCount;
    BOOLEAN Reserved1;
    BOOLEAN Dma64BitAddresses;
    ULONG BusNumber;
    ULONG DmaChannel;
    INTERFACE_TYPE InterfaceType;
    DMA_WIDTH DmaWidth;
    DMA_SPEED DmaSpeed;
    ULONG MaximumLength;
    ULONG DmaPort;
} DEVICE_DESCRIPTION, *PDEVICE_DESCRIPTION;

// Left incomplete: the miniport only passes the pointer back to the HAL.
typedef struct _ADAPTER_OBJECT ADAPTER_OBJECT, *PADAPTER_OBJECT;

// The order matters, as the kernel sees the values 0 and 1.
typedef enum _POOL_TYPE { NonPagedPool, PagedPool } POOL_TYPE;

// The unnamed union makes the first member as wide as a pointer, which keeps Information at the
// right offset. After a read, Information holds the number of bytes transferred.
typedef struct _IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

typedef VOID(NTAPI* PIO_APC_ROUTINE)(PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, ULONG Reserved);

// The kernel picks the query by number, so the 5 must be explicit.
typedef enum _FILE_INFORMATION_CLASS { FileStandardInformation = 5 } FILE_INFORMATION_CLASS;

// EndOfFile is the file's length in bytes; AllocationSize is the space reserved for it and may be
// larger.
typedef struct _FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
} FILE_STANDARD_INFORMATION, *PFILE_STANDARD_INFORMATION;

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000L
#endif
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001
#endif
#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#endif
#define FILE_OPEN 0x00000001
// Makes reads finish before they return, and needs SYNCHRONIZE in the desired access.
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_NON_DIRECTORY_FILE 0x00000040

__declspec(dllimport) PADAPTER_OBJECT NTAPI HalGetAdapter(PDEVICE_DESCRIPTION DeviceDescription,
                                                          PULONG NumberOfMapRegisters);
// Returns the processor's address; LogicalAddress receives the one the device uses. Freeing needs
// the same length, both addresses and the same cache setting.
__declspec(dllimport) PVOID NTAPI HalAllocateCommonBuffer(PADAPTER_OBJECT AdapterObject, ULONG Length,
                                                          PPHYSICAL_ADDRESS LogicalAddress, BOOLEAN CacheEnabled);
__declspec(dllimport) VOID NTAPI HalFreeCommonBuffer(PADAPTER_OBJECT AdapterObject, ULONG Length,
                                                     PHYSICAL_ADDRESS LogicalAddress, PVOID VirtualAddress,
                                                     BOOLEAN CacheEnabled);
__declspec(dllimport) PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID BaseAddress);
typedef CHAR KPROCESSOR_MODE;
#define KernelMode 0
#define UserMode 1

// Named from the device's side: IoWriteAccess is for memory that will be written.
typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;

// Header of a page list; the page numbers follow it in memory. With 4096-byte pages, a buffer at
// 0x12345 has StartVa 0x12000 and ByteOffset 0x345.
typedef struct _MDL {
    struct _MDL* Next;
    SHORT Size;
    SHORT MdlFlags;
    PVOID Process;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL;

typedef struct _IRP IRP, *PIRP;

__declspec(dllimport) PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer,
                                               BOOLEAN ChargeQuota, PIRP Irp);
__declspec(dllimport) VOID NTAPI IoFreeMdl(PMDL Mdl);
// Reports failure by raising an exception, not by a return value.
__declspec(dllimport) VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                                     LOCK_OPERATION Operation);
// Must come before IoFreeMdl, or the pages stay locked.
__declspec(dllimport) VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList);

// MmProbeAndLockPages inside an exception frame (qx4r_probe_x86.S): STATUS_SUCCESS with the
// pages locked, or the code of the exception the probe raised.
NTSTATUS NTAPI QxProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);

__declspec(dllimport) PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
__declspec(dllimport) VOID NTAPI ExFreePool(PVOID P);
__declspec(dllimport) NTSTATUS NTAPI ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                                                  POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                                                  PLARGE_INTEGER AllocationSize, ULONG FileAttributes,
                                                  ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions,
                                                  PVOID EaBuffer, ULONG EaLength);
__declspec(dllimport) NTSTATUS NTAPI ZwQueryInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock,
                                                            PVOID FileInformation, ULONG Length,
                                                            FILE_INFORMATION_CLASS FileInformationClass);
__declspec(dllimport) NTSTATUS NTAPI ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                                                PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer,
                                                ULONG Length, PLARGE_INTEGER ByteOffset, PULONG Key);
__declspec(dllimport) NTSTATUS NTAPI ZwClose(HANDLE Handle);

#ifdef __cplusplus
}
#endif

// Kernel string literals are UTF-16. Two levels, so that a macro naming a literal expands first.
#define KTEXT_LITERAL(s) L##s
// With one level, KTEXT(NAME) would paste to LNAME instead of the literal that NAME stands for.
#define KTEXT(s) KTEXT_LITERAL(s)

#else

#include <ntddk.h>

// The u prefix keeps 16-bit units where wchar_t is wider.
#define KTEXT_LITERAL(s) u##s
#define KTEXT(s) KTEXT_LITERAL(s)

#endif

#endif
