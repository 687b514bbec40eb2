// A fresh workstation per test: its own root and registry, the firmware installed, a board
// model configured by the test, and the miniport booted through the video port.
#ifndef QX4R_TESTS_MINIPORT_FIXTURE_H
#define QX4R_TESTS_MINIPORT_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board_hw.h"
#include "common/address32.h"
#include "common/miniport.h"
#include "registry_support.h"
#include "standin/videoport_boot.h"

constexpr uint32_t kNoError = 0;
constexpr uint32_t kInvalidFunction = 1;
constexpr uint32_t kDevNotExist = 55;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInsufficientBuffer = 122;

class MiniportTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Makes the board from `config` and boots the miniport module (or `entry`, when given).
    bool Boot(std::string* error = nullptr, standin::MiniportDriverEntry entry = nullptr);
    void BootOrFail();

    uint32_t Request(uint32_t code, const void* input, uint32_t inputBytes, void* output, uint32_t outputBytes,
                     uint32_t* returned = nullptr);
    template <typename In>
    uint32_t RequestIn(uint32_t code, const In& input)
    {
        return Request(code, &input, sizeof(input), nullptr, 0);
    }

    // Board offsets of the register blocks.
    static uint32_t A(uint32_t offset) { return board_hw::kBlockA + offset; }
    static uint32_t B(uint32_t offset) { return board_hw::kBlockB + offset; }
    static uint32_t Gp(uint32_t offset) { return board_hw::kGpControl + offset; }

    // Writes to one offset in the log, in order.
    std::vector<uint32_t> WritesTo(uint32_t offset) const;
    std::vector<board_hw::RegisterWrite> Log() const { return board_->WriteLog(); }
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes);

    std::string root_;
    board_hw::BoardConfig config_;
    std::unique_ptr<board_hw::BoardHardware> board_;
    standin::MiniportBootFacts facts_;
    standin::MiniportBootOptions options_;
    // Runs on the new board before the miniport sees it.
    std::function<void(board_hw::BoardHardware&)> beforeBoot_;
};

#endif
