// Request fuzzer of the miniport: every standard and private request code and unknown ones,
// with random input and output lengths and contents drawn from a pool of live and stale
// handles, addresses, DMA buffer records and mappings. Every request must come back with one of
// the statuses the request interface names, report no more bytes than its buffer holds, never
// misuse the video port, and leave a miniport that still answers a correct request rightly.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "miniport.h"
#include "sim/board_hw/board_hw.h"
#include "standin/videoport_boot.h"
#include "tests/fuzz/fuzz_workstation.h"

namespace {

// The Win32 error numbers for success, invalid function, invalid parameter and insufficient
// buffer. OneRequest accepts no other status.
constexpr uint32_t kNoError = 0, kInvalidFunction = 1, kInvalidParameter = 87, kInsufficientBuffer = 122;

// OneRequest draws most of its codes from this list. A new request code has to be added here, or
// it will be hit only by chance.
const uint32_t kCodes[] = {QX4R_IOCTL_VIDEO_QUERY_AVAIL_MODES,
                           QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES,
                           QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE,
                           QX4R_IOCTL_VIDEO_SET_CURRENT_MODE,
                           QX4R_IOCTL_VIDEO_RESET_DEVICE,
                           QX4R_IOCTL_VIDEO_SET_COLOR_REGISTERS,
                           QX4R_IOCTL_VIDEO_ENABLE_POINTER,
                           QX4R_IOCTL_VIDEO_DISABLE_POINTER,
                           QX4R_IOCTL_VIDEO_SET_POINTER_ATTR,
                           QX4R_IOCTL_VIDEO_QUERY_POINTER_ATTR,
                           QX4R_IOCTL_VIDEO_SET_POINTER_POSITION,
                           QX4R_IOCTL_VIDEO_QUERY_POINTER_POSITION,
                           QX4R_IOCTL_VIDEO_QUERY_POINTER_CAPABILITIES,
                           QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY,
                           QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY,
                           MapBoardApertures,
                           UnmapBoardApertures,
                           SetOverlayPalette,
                           QueryMiniportParameters,
                           SetCursorColours,
                           AllocateDmaBuffers,
                           FreeDmaBuffers,
                           MapDmaBuffers,
                           UnmapDmaBuffers,
                           TouchUserBuffer};

// Successful requests feed three pools (DMA records, aperture blocks, mapped addresses), and later
// requests of the same input draw from them. Cleanup gives the contents back and empties the
// pools, so each input starts with none.
class MiniportFuzzer {
public:
    MiniportFuzzer() : root_("miniport-fuzz")
    {
        std::string error;
        if (!board_hw::InstallFirmwareImage(root_.path(), &error)) {
            fuzz::Fail("no firmware image: " + error);
        }
        board_hw::BoardConfig config;
        config.mailboxReadsBeforeChange = 1;
        board_ = std::make_unique<board_hw::BoardHardware>(config);
        standin::MiniportBootOptions options;
        // The miniport gets a plain pointer to the board, so board_ must live until
        // MiniportShutdown. The destructor body calls that before the members are destroyed.
        options.bus = board_.get();
        if (!standin::MiniportBoot(options, &facts_, &error)) {
            fuzz::Fail("the miniport did not boot: " + error);
        }
        process_ = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
        low_ = standin::LowAlloc(8192);
        // A block that is allocated and freed at once supplies stale addresses. It is taken while
        // low_ is already held, so the two cannot be the same block.
        void* hole = standin::LowAlloc(8192);
        standin::LowFree(hole, 8192);
        hole_ = fuzz::Pack(hole);
    }
    ~MiniportFuzzer()
    {
        standin::LowFree(low_, 8192);
        CloseHandle(process_);
        standin::MiniportShutdown();
    }

    void Input(uint64_t seed)
    {
        fuzz::Rng rng(seed);
        // The misuse counter is compared with its value at the start, so an input answers only for
        // misuse that happened during its own requests.
        uint32_t misuse = standin::GetVideoPortCounters().misuse;
        int requests = (int)rng.Range(1, 40);
        for (int i = 0; i < requests; ++i) {
            fuzz::Bound bound(dog_, 20, "a miniport request");
            OneRequest(rng);
        }
        standin::VideoPortCounters counters = standin::GetVideoPortCounters();
        if (counters.misuse != misuse) {
            fuzz::Fail("the miniport misused the video port: " + counters.lastMisuse);
        }
        // One bound covers both steps below. Cleanup must come first, because CheckStillRight
        // requires that no user mapping is left.
        fuzz::Bound bound(dog_, 20, "the clean-up requests");
        Cleanup();
        CheckStillRight();
    }

private:
    uint32_t Request(uint32_t code, const void* in, uint32_t inBytes, void* out, uint32_t outBytes, uint32_t* returned)
    {
        return standin::MiniportRequest(code, in, inBytes, out, outBytes, returned);
    }

    uint32_t SomeWord(fuzz::Rng& rng)
    {
        // Two of the twelve draws (10 and 11) fall to the default and give a raw random word. An
        // empty pool gives a fixed value instead, since there is nothing to pick from.
        switch (rng.Below(12)) {
        case 0: return fuzz::Pack(process_);
        case 1: return 0;
        case 2: return (uint32_t)rng.Range(0, 300);
        case 3: return mappings_.empty() ? 0 : rng.Pick(mappings_);
        case 4: return fuzz::Pack(low_);
        // The freed block is 8192 bytes, or 2048 words, so the offset stays inside it: the last
        // one is 4 * 2047 = 8188.
        case 5: return hole_ + 4 * (uint32_t)rng.Below(2048);
        case 6: return records_.empty() ? 4096 : records_[rng.Below(records_.size())].kernelAddress;
        case 7: return 4096u * (uint32_t)rng.Range(0, 64);
        case 8: return (uint32_t)rng.ExtremeInt();
        // Two 16-bit fields in one word: a low half of 2 and a high half of 16 give 0x00100002.
        case 9: return (uint32_t)rng.Range(0, 3) | (uint32_t)rng.Range(0, 256) << 16;  // colour table heads
        default: return rng.U32();
        }
    }

    void OneRequest(fuzz::Rng& rng)
    {
        // Eight codes in 100 come from outside the list: half are wholly random, half lie close
        // together from 0x232000 to 0x23209C. Windows control codes keep the transfer method in
        // their two lowest bits, so steps of 4 change the function number instead.
        uint32_t code = rng.Chance(92) ? rng.Pick(kCodes) : (rng.Chance(50) ? rng.U32() : 0x232000u + 4 * (uint32_t)rng.Below(40));
        std::vector<uint32_t> in((std::size_t)rng.Range(0, 600));
        for (uint32_t& word : in) {
            word = SomeWord(rng);
        }
        // Records of live DMA buffers make the free and map requests reach their work.
        if ((code == FreeDmaBuffers || code == MapDmaBuffers) && !records_.empty() && rng.Chance(60)) {
            const DmaBufferRecord& record = records_[rng.Below(records_.size())];
            if (code == FreeDmaBuffers) {
                // The random input may be shorter than a record, so it is resized before the copy.
                in.resize(8);
                std::memcpy(in.data(), &record, sizeof(record));
            } else {
                // The record array lives in the caller's (low) memory.
                DmaBufferRecord* copy = reinterpret_cast<DmaBufferRecord*>(static_cast<uint8_t*>(low_) + 4096);
                *copy = record;
                in = {rng.Chance(70) ? fuzz::Pack(process_) : 0, fuzz::Pack(copy), (uint32_t)sizeof(record)};
            }
        }
        if (code == UnmapBoardApertures && !apertureBlocks_.empty() && rng.Chance(60)) {
            // A block stays in the pool after a successful unmap, so this can also replay one that
            // is already unmapped.
            const ApertureMapBlock& block = apertureBlocks_[rng.Below(apertureBlocks_.size())];
            in.resize(sizeof(block) / 4);
            std::memcpy(in.data(), &block, sizeof(block));
        }
        if (code == MapBoardApertures && in.size() >= 17 && rng.Chance(60)) {
            in[0] = rng.Chance(70) ? fuzz::Pack(process_) : 0;
        }
        if (code == AllocateDmaBuffers && !in.empty() && rng.Chance(70)) {
            in[0] = 4096u * (uint32_t)rng.Range(0, 16);
        }
        // Lengths need not be multiples of 4, and the cap keeps them within the vector. With 2
        // input words a draw of 5 stays 5, while a draw of 9 becomes 8, which makes the full
        // length more likely than any other.
        uint32_t inBytes = (uint32_t)std::min<std::size_t>(in.size() * 4, (std::size_t)rng.Range(0, (int64_t)in.size() * 4 + 3));
        if (code == MapBoardApertures || code == UnmapBoardApertures) {
            inBytes = rng.Chance(80) ? (uint32_t)sizeof(ApertureMapBlock) : inBytes;
            // The length may just have been raised to a full block, so the vector must grow to
            // match before its pointer is handed over.
            in.resize(std::max<std::size_t>(in.size(), sizeof(ApertureMapBlock) / 4));
        }
        std::vector<uint32_t> out((std::size_t)rng.Range(0, 1200), 0xA5A5A5A5u);
        uint32_t outBytes = (uint32_t)std::min<std::size_t>(out.size() * 4, (std::size_t)rng.Range(0, (int64_t)out.size() * 4));
        if (code == MapBoardApertures && rng.Chance(80)) {
            out.resize(std::max<std::size_t>(out.size(), 17));
            outBytes = (uint32_t)sizeof(ApertureMapBlock);
        }
        if (code == AllocateDmaBuffers && rng.Chance(70)) {
            // 8 * 4 words are 128 bytes, enough for the largest length set below, 32 * 4.
            out.resize(std::max<std::size_t>(out.size(), 8 * 4));
            outBytes = 32u * (uint32_t)rng.Range(1, 4);
        }
        // The starting value is larger than any buffer here, so a success that leaves the count
        // unwritten fails the size check below.
        uint32_t returned = 0xDEADBEEFu;
        // A null buffer comes with a length of 0: the system refuses a null buffer of some
        // length before any driver sees the request.
        const void* input = in.empty() || rng.Chance(3) ? nullptr : in.data();
        void* output = out.empty() || rng.Chance(3) ? nullptr : out.data();
        inBytes = input ? inBytes : 0;
        outBytes = output ? outBytes : 0;
        uint32_t status = Request(code, input, inBytes, output, outBytes, &returned);
        if (status != kNoError && status != kInvalidFunction && status != kInvalidParameter &&
            status != kInsufficientBuffer) {
            fuzz::Fail("request " + std::to_string(code) + " answered status " + std::to_string(status));
        }
        // The limit is the larger of the two lengths: with 12 bytes in and 4 out, a count of up to
        // 12 passes. The count is not judged when the request failed.
        if (status == kNoError && returned > std::max(inBytes, outBytes)) {
            fuzz::Fail("request " + std::to_string(code) + " reported " + std::to_string(returned) +
                       " bytes from a buffer of " + std::to_string(std::max(inBytes, outBytes)));
        }
        // A free that succeeds without an output buffer also leaves here, so its record stays in
        // the pool as a stale one.
        if (status != kNoError || !output) {
            return;
        }
        // Remember what was handed out, to give it back (or to abuse it) later.
        if (code == AllocateDmaBuffers) {
            // Both the reported count and the real length bound the walk, and a partial record at
            // the end is left out.
            for (uint32_t at = 0; at + sizeof(DmaBufferRecord) <= std::min(returned, outBytes); at += sizeof(DmaBufferRecord)) {
                DmaBufferRecord record;
                std::memcpy(&record, reinterpret_cast<uint8_t*>(out.data()) + at, sizeof(record));
                records_.push_back(record);
            }
        } else if (code == MapBoardApertures && outBytes >= sizeof(ApertureMapBlock)) {
            ApertureMapBlock block;
            std::memcpy(&block, out.data(), sizeof(block));
            apertureBlocks_.push_back(block);
        } else if (code == QX4R_IOCTL_VIDEO_MAP_VIDEO_MEMORY && outBytes >= 4) {
            mappings_.push_back(out[0]);
        } else if (code == MapDmaBuffers && input && inBytes >= 12 && in[0] != 0) {
            // Every word of the output buffer is remembered, written or not, so the 0xA5A5A5A5
            // fill can enter the pool as a bad address.
            for (uint32_t i = 0; i < outBytes / 4; ++i) {
                mappings_.push_back(out[i]);
            }
        } else if (code == FreeDmaBuffers && inBytes >= sizeof(DmaBufferRecord)) {
            // Forget the freed record.
            DmaBufferRecord freed;
            // A null input had its length set to 0, so passing the length test above means that
            // the request really carried a record.
            std::memcpy(&freed, in.data(), sizeof(freed));
            records_.erase(std::remove_if(records_.begin(), records_.end(),
                                          [&](const DmaBufferRecord& r) { return r.kernelAddress == freed.kernelAddress; }),
                           records_.end());
        }
    }

    // Gives back what the input took, as the display driver would at its end.
    void Cleanup()
    {
        // The answers to these requests are not checked, because the pools may hold stale entries
        // that are rightly refused.
        uint32_t returned = 0;
        for (const ApertureMapBlock& block : apertureBlocks_) {
            Request(UnmapBoardApertures, &block, sizeof(block), nullptr, 0, &returned);
        }
        for (uint32_t address : mappings_) {
            // The pool mixes video memory and DMA buffer mappings without noting which is which,
            // so each address is tried as both. This comes before the buffers themselves are
            // freed.
            Request(QX4R_IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &address, 4, nullptr, 0, &returned);
            Request(UnmapDmaBuffers, &address, 4, nullptr, 0, &returned);
        }
        for (const DmaBufferRecord& record : records_) {
            Request(FreeDmaBuffers, &record, sizeof(record), nullptr, 0, &returned);
        }
        apertureBlocks_.clear();
        mappings_.clear();
        records_.clear();
    }

    void CheckStillRight()
    {
        uint32_t returned = 0;
        uint32_t numbers[2] = {0, 0};
        // The second number is the size of one mode record. It must be 80, the length used for the
        // current mode query further down.
        if (Request(QX4R_IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, numbers, 8, &returned) != kNoError ||
            returned != 8 || numbers[1] != 80 || numbers[0] == 0) {
            fuzz::Fail("the mode count is no longer answered");
        }
        uint32_t mode = 0;
        if (Request(QX4R_IOCTL_VIDEO_SET_CURRENT_MODE, &mode, 4, nullptr, 0, &returned) != kNoError) {
            fuzz::Fail("mode 0 can no longer be set");
        }
        uint8_t record[80] = {};
        // Asked after mode 0 has been set, so the answer does not depend on the mode the input
        // left behind.
        if (Request(QX4R_IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, record, 80, &returned) != kNoError ||
            returned != 80) {
            fuzz::Fail("the current mode is no longer answered");
        }
        uint32_t bytes = 4096;
        DmaBufferRecord buffer;
        if (Request(AllocateDmaBuffers, &bytes, 4, &buffer, sizeof(buffer), &returned) != kNoError) {
            fuzz::Fail("a DMA buffer can no longer be allocated");
        }
        // Freeing the buffer with the record just returned tests the pair of requests and leaves
        // nothing allocated for the next input.
        if (Request(FreeDmaBuffers, &buffer, sizeof(buffer), nullptr, 0, &returned) != kNoError) {
            fuzz::Fail("a DMA buffer just allocated cannot be freed");
        }
        standin::VideoPortCounters counters = standin::GetVideoPortCounters();
        // This is an absolute count, not a difference, so a mapping left by an earlier input would
        // fail here too.
        if (counters.userMappings != 0) {
            fuzz::Fail(std::to_string(counters.userMappings) + " user mappings are left after everything was unmapped");
        }
    }

    fuzz::TempRoot root_;
    std::unique_ptr<board_hw::BoardHardware> board_;
    standin::MiniportBootFacts facts_;
    HANDLE process_ = nullptr;
    void* low_ = nullptr;
    uint32_t hole_ = 0;
    std::vector<DmaBufferRecord> records_;
    std::vector<ApertureMapBlock> apertureBlocks_;
    std::vector<uint32_t> mappings_;
    fuzz::Watchdog dog_;
};

}  // namespace

int main(int argc, char** argv)
{
    return fuzz::Main<MiniportFuzzer>("qx4r_fuzz_miniport", argc, argv);
}
