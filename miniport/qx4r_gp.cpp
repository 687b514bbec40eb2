// Geometry processor start-up, GP memory dump, firmware download and revision.
#include "qx4r.h"

// Each processor's mailbox starts this many bytes after the previous one. The word argument of the
// two accessors below is a byte offset inside the mailbox, so word 8 of processor 2 sits at 2 * 32
// + 8 = 72.
#define MAILBOX_BYTES 32
#define MAILBOX_POLLS 65
#define MAILBOX_POLL_INTERVAL_MS 150
// 101 polls with 100 pauses of 50 ms let the download port stay busy for about 5 seconds. The
// limit applies to each word written, not to the whole file.
#define DOWNLOAD_POLLS 101
#define DOWNLOAD_POLL_INTERVAL_MS 50
#define FIRMWARE_CHUNK_BYTES 512
#define FIRMWARE_NAME_BYTES 512

static ULONG ReadMailbox(PUCHAR window, ULONG gp, ULONG word)
{
    return VideoPortReadRegisterUlong((PULONG)(window + gp * MAILBOX_BYTES + word));
}

static VOID WriteMailbox(PUCHAR window, ULONG gp, ULONG word, ULONG value)
{
    VideoPortWriteRegisterUlong((PULONG)(window + gp * MAILBOX_BYTES + word), value);
}

// Words 8, 4 and 0 must all hold the signature; a partly written mailbox counts as not ready.
// StartGeometryProcessors reuses the same three words for its handshake, so this test is
// meaningful only before that.
static BOOLEAN MailboxShowsReady(PUCHAR window, ULONG gp)
{
    // The start-up code writes word 0 last, so it is read last.
    ULONG word8 = ReadMailbox(window, gp, 8);
    ULONG word4 = ReadMailbox(window, gp, 4);
    ULONG word0 = ReadMailbox(window, gp, 0);
    return word8 == QX4R_GP_READY_SIGNATURE && word4 == QX4R_GP_READY_SIGNATURE && word0 == QX4R_GP_READY_SIGNATURE;
}

static BOOLEAN MailboxAnswered(PUCHAR window, ULONG gp)
{
    return ReadMailbox(window, gp, 0) == QX4R_GP_HANDSHAKE_ANSWER;
}

// Word 8 is filled with ones before the handshake, so reading 0 here means it has changed since
// then.
static BOOLEAN MailboxReleased(PUCHAR window, ULONG gp)
{
    return ReadMailbox(window, gp, 8) == 0;
}

typedef BOOLEAN (*MailboxCondition)(PUCHAR window, ULONG gp);

// Tests the condition before the first pause, so a processor that is already there costs no delay,
// and skips the pause after the last poll because nothing would be tested after it.
static BOOLEAN WaitForMailbox(PUCHAR window, ULONG gp, MailboxCondition condition)
{
    for (ULONG poll = 0; poll < MAILBOX_POLLS; poll++) {
        if (condition(window, gp)) {
            return TRUE;
        }
        if (poll + 1 < MAILBOX_POLLS) {
            StallMilliseconds(MAILBOX_POLL_INTERVAL_MS);
        }
    }
    return FALSE;
}

// Adding 1 to a mask of consecutive low bits carries past all of them, so the AND is 0: 0x07 &
// 0x08 gives 0 and the count is 3. A gap leaves a bit behind: 0x05 & 0x06 gives 0x04, and the
// result is 0.
static ULONG CountGps(ULONG presenceMask)
{
    // Only masks of the form 2^n - 1 describe a populated board; anything else is 0.
    if (presenceMask == 0 || (presenceMask & (presenceMask + 1)) != 0) {
        return 0;
    }
    ULONG count = 0;
    while (presenceMask != 0) {
        count++;
        presenceMask >>= 1;
    }
    return count;
}

// Returns TRUE only when every counted processor has shown its ready signature, answered the
// handshake and cleared word 8. The mailbox window is mapped just for this call and must be
// released on each way out.
BOOLEAN StartGeometryProcessors(PHW_DEVICE_EXTENSION ext)
{
    PHYSICAL_ADDRESS windowStart;
    windowStart.QuadPart = ext->gpAreaStart.QuadPart + QX4R_GP_MEMORY_IN_AREA;
    PUCHAR window = (PUCHAR)VideoPortGetDeviceBase(ext, windowStart, QX4R_GP_MEMORY_SIZE, VIDEO_MEMORY_SPACE_MEMORY);
    if (window == NULL) {
        return FALSE;
    }

    WriteGpControl(ext, GP_START_CONTROL, GP_STARTED);
    // A present processor reads as a 0 bit, hence the inversion. A low status byte of 0xFC becomes
    // mask 0x03, which is two processors.
    ULONG presenceMask = ~ReadGpControl(ext, GP_STATUS) & 0xFF;
    ULONG gpCount = CountGps(presenceMask);
    if (gpCount == 0) {
        VideoPortFreeDeviceBase(ext, window);
        return FALSE;
    }

    ULONG activeGp = gpCount;
    VideoPortSetRegistryParameters(ext, (PWSTR)KTEXT(QX4R_VALUE_ACTIVE_GP), &activeGp, sizeof(activeGp));
    ULONG numGp = ext->parameters[MiniportParameter_NumGP];
    // A nonzero NumGP parameter goes to the register unchanged, so it is a bit mask and not a
    // count. The waits below still use gpCount.
    WriteGpControl(ext, GP_ENABLE_MASK, numGp != 0 ? numGp : presenceMask);
    ReplaySequence(ext, &GpStartUp);
    WriteGpControl(ext, 0x98, ext->parameters[MiniportParameter_HwDivide]);
    if (ext->parameters[MiniportParameter_HWDivCnt] != 0) {
        WriteGpControl(ext, 0x34, ext->parameters[MiniportParameter_HWDivCnt]);
    }

    BOOLEAN started = TRUE;
    for (ULONG gp = 0; gp < gpCount && started; gp++) {
        started = WaitForMailbox(window, gp, MailboxShowsReady);
    }
    if (started) {
        // The handshake word is written last, once word 8 is nonzero and word 0 no longer holds
        // the ready signature. Every processor gets its handshake before any answer is awaited, so
        // they can work on it side by side.
        for (ULONG gp = 0; gp < gpCount; gp++) {
            WriteMailbox(window, gp, 8, 0xFFFFFFFF);
            WriteMailbox(window, gp, 4, 0);
            WriteMailbox(window, gp, 0, 0);
            WriteMailbox(window, gp, 0, QX4R_GP_HANDSHAKE_WORD);
        }
        for (ULONG gp = 0; gp < gpCount && started; gp++) {
            started = WaitForMailbox(window, gp, MailboxAnswered);
        }
        // Release is awaited in a separate pass, after all processors have answered. The first
        // timeout clears started and ends this and any later pass.
        for (ULONG gp = 0; gp < gpCount && started; gp++) {
            started = WaitForMailbox(window, gp, MailboxReleased);
        }
    }
    VideoPortFreeDeviceBase(ext, window);
    return started;
}

// The dump is best effort: a zero size or a failed allocation just leaves the registry value
// unwritten.
VOID SaveGpMemoryDump(PHW_DEVICE_EXTENSION ext)
{
    // Never read past the window, whatever the registry asks for.
    ULONG bytes = ext->parameters[MiniportParameter_GpDumpSize];
    if (bytes > QX4R_GP_MEMORY_SIZE) {
        bytes = QX4R_GP_MEMORY_SIZE;
    }
    // Whole words only, so a request for 10 bytes saves 2 words, or 8 bytes.
    ULONG words = bytes / 4;
    if (words == 0) {
        return;
    }
    PULONG buffer = (PULONG)ExAllocatePool(NonPagedPool, words * 4);
    if (buffer == NULL) {
        return;
    }
    VideoPortReadRegisterBufferUlong((PULONG)ext->gpMemory, buffer, words);
    VideoPortSetRegistryParameters(ext, (PWSTR)KTEXT(QX4R_VALUE_GP_DUMP_DATA), buffer, words * 4);
    ExFreePool(buffer);
}

// ---- firmware --------------------------------------------------------------------------------------
struct FirmwareName {
    WCHAR characters[FIRMWARE_NAME_BYTES / sizeof(WCHAR)];
    ULONG length;  // characters, without a terminator
};

static VP_STATUS NTAPI FirmwareNameCallback(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName, PVOID ValueData,
                                            ULONG ValueLength)
{
    (VOID) HwDeviceExtension;
    (VOID) ValueName;
    FirmwareName* name = (FirmwareName*)Context;
    if (ValueData == NULL || ValueLength > FIRMWARE_NAME_BYTES) {
        return ERROR_INVALID_PARAMETER;
    }
    // The value may come without a terminator, so the buffer is cleared first and the scan below
    // is bounded by the value's own length. A 14-byte value of six characters and a terminator
    // gives maximum 7 and length 6.
    VideoPortZeroMemory(name->characters, sizeof(name->characters));
    VideoPortMoveMemory(name->characters, ValueData, ValueLength);
    ULONG maximum = ValueLength / sizeof(WCHAR);
    name->length = 0;
    while (name->length < maximum && name->characters[name->length] != 0) {
        name->length++;
    }
    // The name and its terminator must fit the buffer.
    if (name->length == 0 || name->length >= FIRMWARE_NAME_BYTES / sizeof(WCHAR)) {
        return ERROR_INVALID_PARAMETER;
    }
    return NO_ERROR;
}

// Reverses the four bytes: 0x12345678 becomes 0x78563412.
static ULONG SwapBytes(ULONG value)
{
    return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

// All the ready bits must be set in the same read; some of them are not enough.
static BOOLEAN WaitForDownloadPort(PHW_DEVICE_EXTENSION ext)
{
    for (ULONG poll = 0; poll < DOWNLOAD_POLLS; poll++) {
        if ((ReadGpControl(ext, GP_STATUS) & GP_DOWNLOAD_READY_BITS) == GP_DOWNLOAD_READY_BITS) {
            return TRUE;
        }
        if (poll + 1 < DOWNLOAD_POLLS) {
            StallMilliseconds(DOWNLOAD_POLL_INTERVAL_MS);
        }
    }
    return FALSE;
}

// The size must be a multiple of 4, which DownloadFirmware checks, because the inner loop takes
// four bytes at a time from the chunk. On failure the words already sent stay sent.
static BOOLEAN StreamFirmware(PHW_DEVICE_EXTENSION ext, HANDLE file, ULONG size)
{
    UCHAR chunk[FIRMWARE_CHUNK_BYTES];
    for (ULONG offset = 0; offset < size; offset += FIRMWARE_CHUNK_BYTES) {
        ULONG chunkBytes = size - offset < FIRMWARE_CHUNK_BYTES ? size - offset : FIRMWARE_CHUNK_BYTES;
        IO_STATUS_BLOCK status;
        LARGE_INTEGER position;
        position.QuadPart = offset;
        NTSTATUS result = ZwReadFile(file, NULL, NULL, NULL, &status, chunk, chunkBytes, &position, NULL);
        // A short read counts as a failure, since the rest of the chunk would hold bytes that did
        // not come from this read.
        if (!NT_SUCCESS(result) || status.Information != chunkBytes) {
            return FALSE;
        }
        for (ULONG byte = 0; byte < chunkBytes; byte += 4) {
            if (!WaitForDownloadPort(ext)) {
                return FALSE;
            }
            // The file holds its words most significant byte first.
            ULONG word = (ULONG)chunk[byte] | ((ULONG)chunk[byte + 1] << 8) | ((ULONG)chunk[byte + 2] << 16) |
                         ((ULONG)chunk[byte + 3] << 24);
            // File bytes 01 02 03 04 are assembled as 0x04030201 and swapped, so the port receives
            // 0x01020304.
            VideoPortWriteRegisterUlong((PULONG)(ext->gpDownload + GP_DOWNLOAD_DATA), SwapBytes(word));
        }
    }
    return TRUE;
}

BOOLEAN DownloadFirmware(PHW_DEVICE_EXTENSION ext)
{
    FirmwareName name;
    name.length = 0;
    if (VideoPortGetRegistryParameters(ext, (PWSTR)KTEXT(QX4R_VALUE_GPFW_FILE_NAME), FALSE, FirmwareNameCallback, &name) !=
        NO_ERROR) {
        return FALSE;
    }

    static const WCHAR directory[] = KTEXT("\\SystemRoot\\system32\\");
    // The terminator is left out, so the name is appended directly after the last backslash.
    const ULONG directoryLength = sizeof(directory) / sizeof(WCHAR) - 1;
    WCHAR path[sizeof(directory) / sizeof(WCHAR) + FIRMWARE_NAME_BYTES / sizeof(WCHAR)];
    VideoPortMoveMemory(path, (PVOID)directory, directoryLength * sizeof(WCHAR));
    VideoPortMoveMemory(path + directoryLength, name.characters, name.length * sizeof(WCHAR));
    path[directoryLength + name.length] = 0;

    UNICODE_STRING pathString;
    pathString.Buffer = path;
    // UNICODE_STRING lengths count bytes and exclude the terminator: 21 directory characters and a
    // 6-character name give 54.
    pathString.Length = (USHORT)((directoryLength + name.length) * sizeof(WCHAR));
    pathString.MaximumLength = (USHORT)sizeof(path);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &pathString, OBJ_CASE_INSENSITIVE, NULL, NULL);

    HANDLE file = NULL;
    IO_STATUS_BLOCK status;
    // Synchronous access makes each ZwReadFile finish before it returns, which StreamFirmware
    // needs because its chunk and status block are on the stack.
    NTSTATUS result = ZwCreateFile(&file, GENERIC_READ | SYNCHRONIZE, &attributes, &status, NULL,
                                   FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN,
                                   FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, NULL, 0);
    if (!NT_SUCCESS(result)) {
        return FALSE;
    }

    FILE_STANDARD_INFORMATION information;
    result = ZwQueryInformationFile(file, &status, &information, sizeof(information), FileStandardInformation);
    BOOLEAN loaded = FALSE;
    // Empty files, files of 4 GB or more and files that do not end on a whole word are refused
    // before anything reaches the port.
    if (NT_SUCCESS(result) && information.EndOfFile.HighPart == 0 && information.EndOfFile.LowPart != 0 &&
        (information.EndOfFile.LowPart & 3) == 0) {
        loaded = StreamFirmware(ext, file, information.EndOfFile.LowPart);
    }
    ZwClose(file);
    return loaded;
}

// Takes the revision from the first two words of GP memory. A zero in either means there is none,
// and the stored revision is then left alone; a failed registry write returns FALSE but keeps the
// new one.
BOOLEAN ReadFirmwareRevision(PHW_DEVICE_EXTENSION ext)
{
    StallMilliseconds(50);
    ULONG first = VideoPortReadRegisterUlong((PULONG)ext->gpMemory);
    ULONG second = VideoPortReadRegisterUlong((PULONG)(ext->gpMemory + 4));
    if (first == 0 || second == 0) {
        return FALSE;
    }
    ext->firmwareRevision[0] = SwapBytes(first);
    ext->firmwareRevision[1] = SwapBytes(second);
    return VideoPortSetRegistryParameters(ext, (PWSTR)KTEXT(QX4R_VALUE_GPFW_REVISION), ext->firmwareRevision,
                                          sizeof(ext->firmwareRevision)) == NO_ERROR;
}
