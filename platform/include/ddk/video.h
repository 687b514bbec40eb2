// The NT video port interface: what a video miniport gives the video port and what the
// video port offers the miniport.
#ifndef QX4R_STANDIN_VIDEO_H
#define QX4R_STANDIN_VIDEO_H

#include "miniport.h"
#include "ntddvdeo.h"
#include "ntdef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VPAPI

// Same 32-bit type as NTSTATUS but holds Win32 error codes, where 0 is success and failures are
// positive. NT_SUCCESS would accept a failure such as 87, so compare with NO_ERROR instead.
typedef LONG VP_STATUS, *PVP_STATUS;

// The one symbol the video port looks up in a miniport module.
__attribute__((visibility("default"))) ULONG NTAPI DriverEntry(PVOID Context1, PVOID Context2);

// Flags of VideoPortGetDeviceBase and VideoPortMapMemory.
#define VIDEO_MEMORY_SPACE_MEMORY 0x00
#define VIDEO_MEMORY_SPACE_IO 0x01
// A modifier bit, combined with the space: I/O space mapped for a process is 0x01 | 0x02 = 0x03.
#define VIDEO_MEMORY_SPACE_USER_MODE 0x02
#define VIDEO_MEMORY_SPACE_DENSE 0x04
#define VIDEO_MEMORY_SPACE_P6CACHE 0x08

#define VIDEO_RANGE_PASSIVE_DECODE 1
#define VIDEO_RANGE_10_BIT_DECODE 2

typedef PVOID(NTAPI* PVIDEO_PORT_GET_PROC_ADDRESS)(PVOID HwDeviceExtension, PUCHAR FunctionName);

// Shared between the two sides during HwFindAdapter: the video port passes it in with what it
// knows of the bus, and the miniport completes it before returning.
typedef struct _VIDEO_PORT_CONFIG_INFO {
    ULONG Length;
    ULONG SystemIoBusNumber;
    INTERFACE_TYPE AdapterInterfaceType;
    ULONG BusInterruptLevel;
    ULONG BusInterruptVector;
    KINTERRUPT_MODE InterruptMode;
    ULONG NumEmulatorAccessEntries;
    PEMULATOR_ACCESS_ENTRY EmulatorAccessEntries;
    ULONG_PTR EmulatorAccessEntriesContext;
    PHYSICAL_ADDRESS VdmPhysicalVideoMemoryAddress;
    ULONG VdmPhysicalVideoMemoryLength;
    ULONG HardwareStateSize;
    ULONG DmaChannel;
    ULONG DmaPort;
    UCHAR DmaShareable;
    UCHAR InterruptShareable;
    BOOLEAN Master;
    DMA_WIDTH DmaWidth;
    DMA_SPEED DmaSpeed;
    BOOLEAN bMapBuffers;
    BOOLEAN NeedPhysicalAddresses;
    BOOLEAN DemandMode;
    ULONG MaximumTransferLength;
    ULONG NumberOfPhysicalBreaks;
    BOOLEAN ScatterGather;
    ULONG MaximumScatterGatherChunkSize;
    PVIDEO_PORT_GET_PROC_ADDRESS VideoPortGetProcAddress;
    PWSTR DriverRegistryPath;
    // 64 bits wide, since 4 GB of memory would already overflow a ULONG.
    ULONGLONG SystemMemorySize;
} VIDEO_PORT_CONFIG_INFO, *PVIDEO_PORT_CONFIG_INFO;

typedef struct _VIDEO_ACCESS_RANGE {
    PHYSICAL_ADDRESS RangeStart;
    ULONG RangeLength;
    UCHAR RangeInIoSpace;
    UCHAR RangeVisible;
    UCHAR RangeShareable;
    UCHAR RangePassive;
} VIDEO_ACCESS_RANGE, *PVIDEO_ACCESS_RANGE;

typedef struct _STATUS_BLOCK {
    // On a 64-bit host Pointer is 8 bytes and Status 4, so storing Status leaves the other half
    // unchanged; read back the member that was written.
    union {
        VP_STATUS Status;
        PVOID Pointer;
    };
    // Count of bytes returned in the output buffer, which tells the caller how much of it is
    // valid.
    ULONG_PTR Information;
} STATUS_BLOCK, *PSTATUS_BLOCK;

// For METHOD_BUFFERED codes the input and output pointers can name the same buffer, so a handler
// must take what it needs from the input before writing any output. Both lengths are in bytes.
typedef struct _VIDEO_REQUEST_PACKET {
    ULONG IoControlCode;
    PSTATUS_BLOCK StatusBlock;
    PVOID InputBuffer;
    ULONG InputBufferLength;
    PVOID OutputBuffer;
    ULONG OutputBufferLength;
} VIDEO_REQUEST_PACKET, *PVIDEO_REQUEST_PACKET;

// HwContext is the last argument given to VideoPortInitialize. Setting *Again nonzero asks for
// another call to look for a further adapter.
typedef VP_STATUS(NTAPI* PVIDEO_HW_FIND_ADAPTER)(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                                                 PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again);
typedef BOOLEAN(NTAPI* PVIDEO_HW_INITIALIZE)(PVOID HwDeviceExtension);
// The return value says whether this device raised the interrupt; on a shared line, FALSE lets
// other handlers be tried.
typedef BOOLEAN(NTAPI* PVIDEO_HW_INTERRUPT)(PVOID HwDeviceExtension);
// The outcome of the request travels in RequestPacket->StatusBlock, not in the BOOLEAN result.
typedef BOOLEAN(NTAPI* PVIDEO_HW_START_IO)(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);
typedef BOOLEAN(NTAPI* PVIDEO_HW_RESET_HW)(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
typedef VOID(NTAPI* PVIDEO_HW_TIMER)(PVOID HwDeviceExtension);

typedef struct _VIDEO_HW_INITIALIZATION_DATA {
    ULONG HwInitDataSize;
    INTERFACE_TYPE AdapterInterfaceType;
    PVIDEO_HW_FIND_ADAPTER HwFindAdapter;
    PVIDEO_HW_INITIALIZE HwInitialize;
    PVIDEO_HW_INTERRUPT HwInterrupt;
    PVIDEO_HW_START_IO HwStartIO;
    // Bytes of per-adapter storage the video port allocates; its address is the HwDeviceExtension
    // passed to the callbacks and handed back to the services.
    ULONG HwDeviceExtensionSize;
    ULONG StartingDeviceNumber;
    PVIDEO_HW_RESET_HW HwResetHw;
    PVIDEO_HW_TIMER HwTimer;
} VIDEO_HW_INITIALIZATION_DATA, *PVIDEO_HW_INITIALIZATION_DATA;

typedef VP_STATUS(NTAPI* PMINIPORT_GET_REGISTRY_ROUTINE)(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName,
                                                         PVOID ValueData, ULONG ValueLength);

// ---- the video port's services ----------------------------------------------------------------
VPAPI ULONG NTAPI VideoPortInitialize(PVOID Argument1, PVOID Argument2, PVIDEO_HW_INITIALIZATION_DATA HwInitializationData,
                                      PVOID HwContext);

VPAPI VP_STATUS NTAPI VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG NumRequestedResources,
                                               PIO_RESOURCE_DESCRIPTOR RequestedResources, ULONG NumAccessRanges,
                                               PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId,
                                               PULONG Slot);
VPAPI VP_STATUS NTAPI VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                                  PVIDEO_ACCESS_RANGE AccessRanges);
// Release the result with VideoPortFreeDeviceBase. Registers behind it are reached through the
// VideoPortRead and VideoPortWrite calls, because the video port turns each access into a board
// bus call.
VPAPI PVOID NTAPI VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress, ULONG NumberOfUchars,
                                         UCHAR InIoSpace);
VPAPI VOID NTAPI VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress);

// Returns the number of bytes transferred, 0 when nothing answers. A PCI SlotNumber packs the
// device in bits 0-4 and the function in bits 5-7: device 3, function 1 is 3 | (1 << 5) = 0x23.
VPAPI ULONG NTAPI VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber, PVOID Buffer,
                                      ULONG Offset, ULONG Length);
VPAPI ULONG NTAPI VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber, PVOID Buffer,
                                      ULONG Offset, ULONG Length);

// Values reach the miniport only through CallbackRoutine, with Context passed along unchanged.
VPAPI VP_STATUS NTAPI VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                                     UCHAR IsParameterFileName,
                                                     PMINIPORT_GET_REGISTRY_ROUTINE CallbackRoutine, PVOID Context);
VPAPI VP_STATUS NTAPI VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                                     ULONG ValueLength);

// Length, InIoSpace and VirtualAddress are read as well as written. For a user-mode mapping,
// *VirtualAddress holds the process handle on entry and the mapped address on return, so keep the
// handle for VideoPortUnmapMemory.
VPAPI VP_STATUS NTAPI VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress, PULONG Length,
                                         PULONG InIoSpace, PVOID* VirtualAddress);
VPAPI VP_STATUS NTAPI VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE ProcessHandle);

VPAPI UCHAR NTAPI VideoPortReadRegisterUchar(PUCHAR Register);
VPAPI USHORT NTAPI VideoPortReadRegisterUshort(PUSHORT Register);
VPAPI ULONG NTAPI VideoPortReadRegisterUlong(PULONG Register);
// Count is in 32-bit words, not bytes: 16 moves 64 bytes, from consecutive register addresses.
VPAPI VOID NTAPI VideoPortReadRegisterBufferUlong(PULONG Register, PULONG Buffer, ULONG Count);
VPAPI VOID NTAPI VideoPortWriteRegisterUchar(PUCHAR Register, UCHAR Value);
VPAPI VOID NTAPI VideoPortWriteRegisterUshort(PUSHORT Register, USHORT Value);
VPAPI VOID NTAPI VideoPortWriteRegisterUlong(PULONG Register, ULONG Value);
VPAPI VOID NTAPI VideoPortWriteRegisterBufferUlong(PULONG Register, PULONG Buffer, ULONG Count);

// Busy-waits without giving up the processor, so keep delays short.
VPAPI VOID NTAPI VideoPortStallExecution(ULONG Microseconds);
VPAPI VOID NTAPI VideoPortZeroMemory(PVOID Destination, ULONG Length);
// Length is in bytes, and the two ranges may overlap.
VPAPI VOID NTAPI VideoPortMoveMemory(PVOID Destination, PVOID Source, ULONG Length);

#ifdef __cplusplus
}
#endif

#endif
