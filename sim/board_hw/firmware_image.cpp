// The GP firmware image the project makes for the board model, and its installation.
#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "board_hw.h"
#include "common/registry_names.h"

namespace board_hw {

// An array rather than a pointer, so that sizeof in InstallFirmwareImage covers the text and its
// terminating zero.
const char kFirmwareFileName[] = "qx4rgp.bin";
const uint32_t kFirmwareRevision[2] = {0x00030001, 0x00000105};

// Fixed seed and unsigned wrap-around make every call return the same 1024 bytes.
std::vector<uint8_t> MakeFirmwareImage()
{
    // Revision, a small header (magic and length) and the program the board model keeps as
    // GP memory; the last word is the sum of all words before it.
    std::vector<uint32_t> words = {kFirmwareRevision[0], kFirmwareRevision[1], 0x51584750 /* "QXGP" */, 256};
    uint32_t seed = 0x2545F491;
    // Stops at 255 to leave room for the sum, which brings the total to the 256 words stated in
    // the header.
    while (words.size() < 255) {
        seed = seed * 1664525u + 1013904223u;
        words.push_back(seed);
    }
    uint32_t sum = 0;
    for (uint32_t word : words) {
        sum += word;
    }
    words.push_back(sum);

    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        // High byte first: 0x00030001 is stored as 00 03 00 01.
        bytes.push_back(static_cast<uint8_t>(word >> 24));
        bytes.push_back(static_cast<uint8_t>(word >> 16));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
        bytes.push_back(static_cast<uint8_t>(word));
    }
    return bytes;
}

bool WriteFirmwareFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code code;
    std::filesystem::path file(path);
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), code);
        if (code) {
            if (error != nullptr) {
                *error = "cannot create " + file.parent_path().string() + ": " + code.message();
            }
            return false;
        }
    }
    // Every start of the workstation writes the image again, and another program may be reading
    // it for its own start at that moment: the image is written beside the file and renamed over
    // it, so a reader sees the old file or the new one, whole, never an emptied or half-written one.
    static std::atomic<unsigned> written{0};
    std::string temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(written++);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        int cause = errno;
        std::filesystem::remove(temporary, code);
        if (error != nullptr) {
            *error = "cannot write " + path + ": " + std::strerror(cause);
        }
        return false;
    }
    return true;
}

bool InstallFirmwareImage(const std::string& root, std::string* error)
{
    std::string path = root + "/system32/" + kFirmwareFileName;
    // The file comes first, so the registry never gets the name of an image that could not be
    // written. If a registry step fails, the file stays.
    if (!WriteFirmwareFile(path, MakeFirmwareImage(), error)) {
        return false;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        if (error != nullptr) {
            *error = std::string("cannot create the registry key ") + QX4R_MINIPORT_DEVICE_KEY;
        }
        return false;
    }
    // A file name the administrator set stays: only a machine without one gets the image's.
    DWORD type = 0;
    // No data buffer is passed because only existence matters: a value of any type, even an empty
    // one, is kept.
    if (RegQueryValueExA(key, QX4R_VALUE_GPFW_FILE_NAME, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return true;
    }
    // The size includes the terminating zero, as REG_SZ data requires.
    LONG status = RegSetValueExA(key, QX4R_VALUE_GPFW_FILE_NAME, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(kFirmwareFileName), sizeof(kFirmwareFileName));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        if (error != nullptr) {
            *error = std::string("cannot write the registry value ") + QX4R_VALUE_GPFW_FILE_NAME;
        }
        return false;
    }
    return true;
}

}  // namespace board_hw
