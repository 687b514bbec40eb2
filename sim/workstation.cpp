#include "sim/workstation.h"

#include <standin/standin.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "registry_names.h"

namespace sim {
namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error) {
        *error = text;
    }
}

// The system's registration of the installable client driver, which the OpenGL loader reads to
// find the module to load.
bool RegisterClientDriver(std::string* error)
{
    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_DRIVERS_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        SetError(error, "cannot create the OpenGL driver registration key (error " + std::to_string(status) + ")");
        return false;
    }
    static const char kModule[] = "qx4rogl";
    status = RegSetValueExA(key, QX4R_OPENGL_DRIVER_NAME, 0, REG_SZ, reinterpret_cast<const BYTE*>(kModule),
                            sizeof(kModule));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        SetError(error, "cannot write the OpenGL driver registration (error " + std::to_string(status) + ")");
        return false;
    }
    return true;
}

}  // namespace

Workstation::~Workstation()
{
    Shutdown();
}

bool Workstation::Boot(const WorkstationOptions& options, std::string* error)
{
    if (Booted()) {
        SetError(error, "the workstation is already booted");
        return false;
    }
    if (!options.root.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(options.root, failure);
        if (failure) {
            SetError(error, "cannot create the workstation root " + options.root + ": " + failure.message());
            return false;
        }
        setenv("QX4R_ROOT", options.root.c_str(), 1);
    }
    standin::ReloadRegistry();
    if (!RegisterClientDriver(error)) {
        return false;
    }

    // The video port loads the miniport, which brings the board up; the display driver's
    // enable then sets a mode and maps what it needs through the miniport's requests.
    auto kernel = std::make_unique<KernelSide>();
    if (!kernel->Boot(standin::WorkstationRoot(), error)) {
        return false;
    }
    auto board = std::make_unique<Board>();
    // As many workers draw as the miniport enabled geometry processors (GP control register 8).
    board->SetGeometryProcessors(kernel->Hardware().EnabledGps());
    board->Start();
    auto display = std::make_unique<DisplayDriver>(*board, options.memory ? options.memory : kernel->DmaMemory());
    if (!display->SharedArea()) {
        SetError(error, "no low memory for the display driver's shared area");
        return false;
    }
    // A smaller texture memory than the board's, to see textures fall out of it.
    uint32_t textureRows = options.textureRows;
    if (const char* rows = std::getenv("QX4R_TEXTURE_ROWS"); rows && textureRows == 0) {
        textureRows = (uint32_t)std::strtoul(rows, nullptr, 10);
    }
    display->SetTextureMemoryRows(textureRows);
    if (!display->Install()) {
        SetError(error, "another display driver is installed in this process");
        return false;
    }
    // The firmware finds each channel's drawable through the display driver.
    DisplayDriver* driver = display.get();
    auto firmware = std::make_unique<FirmwareExecutor>(
        [driver](uint32_t channel, ChannelWindow* window) { return driver->ChannelWindowOf(channel, window); });
    board->SetExecutor(firmware.get());
    // Later writes of the enable mask reach the board too.
    Board* boardPointer = board.get();
    kernel->Hardware().SetEnabledGpsListener([boardPointer](int count) { boardPointer->SetGeometryProcessors(count); });
    kernel_ = std::move(kernel);
    board_ = std::move(board);
    firmware_ = std::move(firmware);
    display_ = std::move(display);
    return true;
}

void Workstation::Shutdown()
{
    if (display_) {
        display_->Uninstall();
        board_->WaitIdle();
        // Nothing may reach the firmware once its display driver is gone.
        board_->SetExecutor(nullptr);
        display_.reset();
    }
    if (kernel_) {
        kernel_->Hardware().SetEnabledGpsListener(nullptr);
    }
    if (board_) {
        board_->Stop();
        board_->SetExecutor(nullptr);
        board_.reset();
    }
    firmware_.reset();
    // The board has stopped: nothing uses the miniport's buffers any more.
    if (kernel_) {
        kernel_->Shutdown();
        kernel_.reset();
    }
}

}  // namespace sim
