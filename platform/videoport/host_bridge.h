// What the video port needs from the Win32 side of the platform (the registry, file names),
// in plain C++ so that the DDK-facing files never meet <windows.h>.
#ifndef QX4R_VIDEOPORT_HOST_BRIDGE_H
#define QX4R_VIDEOPORT_HOST_BRIDGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vp {

enum RegistryType : uint32_t {
    RegistryNone = 0,
    RegistryString = 1,
    RegistryExpandString = 2,
    RegistryBinary = 3,
    RegistryDword = 4,
    RegistryMultiString = 7
};

// A value under the miniport's device key. False when the key or value is missing.
bool DeviceValueQuery(const std::string& name, uint32_t* type, std::vector<uint8_t>* data);
bool DeviceValueSet(const std::string& name, uint32_t type, const std::vector<uint8_t>& data);

// "\SystemRoot\system32\x" and the like, as a path on this machine.
std::string MapKernelFileName(const std::string& name);

}  // namespace vp

#endif
