// Physical memory, mappings and fault injection of the video port stand-in.
//
// Physical memory is made of files: the board's windows come from the board model, every
// common buffer is a memory file of its own. A mapping, kernel or user, is a shared mapping of
// such a file in the low 2 GB, so every mapping of the same physical page sees the same memory
// and every address fits the 32-bit words that carry it, as on the x86 target.
#include "vp_machine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace vp {

// The machine is built on the first call and lives until the process exits. Nothing in this file
// takes its lock, so a caller that shares the machine with other threads holds `lock` around these
// helpers and for as long as it uses a pointer they return.
Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

bool TakeFault(const char* service, const std::string& detail, uint32_t* status)
{
    Machine& m = TheMachine();
    for (Fault& fault : m.faults) {
        // An empty detail in the entry matches calls with any detail. A used-up entry is passed
        // over, so a later entry for the same service can take its turn.
        if (fault.service != service || (!fault.detail.empty() && fault.detail != detail) || fault.count <= 0) {
            continue;
        }
        if (fault.skip > 0) {
            // A skipped call succeeds at once, without a look at later entries. With skip 2 and
            // count 1, calls one and two pass, call three fails, and call four finds the entry
            // used up.
            fault.skip--;
            return false;
        }
        fault.count--;
        if (status != nullptr) {
            *status = fault.status;
        }
        return true;
    }
    return false;
}

void NoteMisuse(const std::string& what)
{
    Machine& m = TheMachine();
    m.misuse++;
    m.lastMisuse = what;
    std::fprintf(stderr, "videoport: %s\n", what.c_str());
}

const Segment* FindSegment(uint64_t physical, uint64_t length)
{
    for (const Segment& segment : TheMachine().segments) {
        // Subtracting instead of adding keeps a huge address or length from wrapping, and the
        // length test comes first so that the last subtraction cannot go below zero. For a segment
        // at 0x1000 of length 0x2000, a request at 0x2800 for 0x800 bytes just fits (0x1800 <=
        // 0x1800), one for 0x801 does not.
        if (physical >= segment.physical && length <= segment.length &&
            physical - segment.physical <= segment.length - length) {
            return &segment;
        }
    }
    return nullptr;
}

static const uint64_t kPage = 4096;

void* MapPhysical(uint64_t physical, uint64_t length, MappingKind kind, uint64_t process, bool writeCombined)
{
    Machine& m = TheMachine();
    if (length == 0) {
        return nullptr;
    }
    const Segment* segment = FindSegment(physical, length);
    if (segment == nullptr) {
        return nullptr;
    }
    uint64_t offset = segment->fdOffset + (physical - segment->physical);
    // mmap takes only page-aligned file offsets, so the block starts at the page below and the
    // caller's address is moved up by the slack. Offset 0x1234 with length 0x10 gives aligned
    // offset 0x1000, slack 0x234 and a block of 0x1000 bytes.
    uint64_t alignedOffset = offset & ~(kPage - 1);
    uint64_t slack = offset - alignedOffset;
    size_t blockLength = static_cast<size_t>((slack + length + kPage - 1) & ~(kPage - 1));
    void* block = mmap(nullptr, blockLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_32BIT, segment->fd,
                       static_cast<off_t>(alignedOffset));
    if (block == MAP_FAILED) {
        return nullptr;
    }
    Mapping mapping;
    mapping.block = block;
    mapping.blockLength = blockLength;
    mapping.address = reinterpret_cast<uintptr_t>(block) + slack;
    mapping.physical = physical;
    mapping.length = length;
    mapping.kind = kind;
    mapping.process = process;
    mapping.writeCombined = writeCombined;
    mapping.board = segment->board;
    mapping.sequence = m.nextMappingSequence++;
    // Keyed by block start, not by the caller's address: FindMapping relies on this order.
    m.mappings[reinterpret_cast<uintptr_t>(block)] = mapping;
    return reinterpret_cast<void*>(mapping.address);
}

bool UnmapAddress(uintptr_t address, MappingKind kind)
{
    Machine& m = TheMachine();
    // The key is the block start, which differs from the caller's address when there is slack,
    // hence the scan.
    for (auto it = m.mappings.begin(); it != m.mappings.end(); ++it) {
        if (it->second.address == address && it->second.kind == kind) {
            munmap(it->second.block, it->second.blockLength);
            m.mappings.erase(it);
            return true;
        }
    }
    return false;
}

const Mapping* FindMapping(uintptr_t address)
{
    Machine& m = TheMachine();
    // upper_bound finds the first block that starts after the address, so the one before it is the
    // only candidate. With blocks at 0x1000 and 0x5000, address 0x1800 steps back from 0x5000 to
    // 0x1000 and is then tested against that block's length.
    auto it = m.mappings.upper_bound(address);
    if (it == m.mappings.begin()) {
        return nullptr;
    }
    --it;
    uintptr_t block = reinterpret_cast<uintptr_t>(it->second.block);
    if (address - block < it->second.blockLength) {
        return &it->second;
    }
    return nullptr;
}

void ReleaseAllMemory()
{
    Machine& m = TheMachine();
    for (auto& entry : m.mappings) {
        munmap(entry.second.block, entry.second.blockLength);
    }
    m.mappings.clear();
    for (Segment& segment : m.segments) {
        // Board segments keep their descriptors open; only those of the common buffers are closed
        // here.
        if (!segment.board && segment.fd >= 0) {
            close(segment.fd);
        }
    }
    m.segments.clear();
}

std::string Narrow(const char16_t* text, size_t length)
{
    std::string narrow;
    for (size_t i = 0; i < length && text[i] != 0; i++) {
        narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    }
    return narrow;
}

std::string Narrow(const char16_t* text)
{
    return text == nullptr ? std::string() : Narrow(text, SIZE_MAX);
}

std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    // The unsigned type keeps high bytes from being sign-extended: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (unsigned char c : text) {
        wide.push_back(static_cast<char16_t>(c));
    }
    return wide;
}

}  // namespace vp
