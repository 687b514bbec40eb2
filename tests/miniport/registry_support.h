// Registry access for the miniport tests, kept apart from the DDK headers the white-box tests
// include (the two define the same basic types).
#ifndef QX4R_TESTS_MINIPORT_REGISTRY_SUPPORT_H
#define QX4R_TESTS_MINIPORT_REGISTRY_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

constexpr uint32_t kRegString = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// Values under the miniport's device key.
void SetDeviceDword(const std::string& name, uint32_t value);
void SetDeviceString(const std::string& name, const std::string& value);
void SetDeviceBinary(const std::string& name, const std::vector<uint8_t>& value);
void DeleteDeviceValue(const std::string& name);
bool ReadDeviceValue(const std::string& name, uint32_t* type, std::vector<uint8_t>* data);
// Points the platform at a fresh registry file and workstation root.
void UseWorkstationRoot(const std::string& root);

}  // namespace testsupport

#endif
