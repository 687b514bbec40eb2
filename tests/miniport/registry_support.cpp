/*
 * Reads and writes values under the miniport's device key, opening and closing the key around each
 * access. UseWorkstationRoot chooses the registry file behind these calls, so it runs first, in
 * the fixture's SetUp, and tests store their settings after it.
 */
#include "registry_support.h"

#include <windows.h>

#include <cstdlib>

#include "common/registry_names.h"
#include "standin/standin.h"

namespace testsupport {

static HKEY DeviceKey()
{
    // Opens the key or creates it if absent; the caller closes it.
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    return key;
}

void SetDeviceDword(const std::string& name, uint32_t value)
{
    HKEY key = DeviceKey();
    RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

void SetDeviceString(const std::string& name, const std::string& value)
{
    HKEY key = DeviceKey();
    // The size counts the terminating null, so a three-letter string stores 4 bytes.
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

void SetDeviceBinary(const std::string& name, const std::vector<uint8_t>& value)
{
    HKEY key = DeviceKey();
    RegSetValueExA(key, name.c_str(), 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
    RegCloseKey(key);
}

void DeleteDeviceValue(const std::string& name)
{
    HKEY key = DeviceKey();
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

bool ReadDeviceValue(const std::string& name, uint32_t* type, std::vector<uint8_t>* data)
{
    HKEY key = DeviceKey();
    DWORD valueType = 0;
    DWORD size = 0;
    // The first call asks only for the size, the second fetches the data. An empty value passes
    // null instead of the pointer of an empty vector.
    bool found = RegQueryValueExA(key, name.c_str(), nullptr, &valueType, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        data->assign(size, 0);
        found = RegQueryValueExA(key, name.c_str(), nullptr, &valueType, size ? data->data() : nullptr, &size) ==
                ERROR_SUCCESS;
        data->resize(size);
        *type = valueType;
    }
    RegCloseKey(key);
    return found;
}

void UseWorkstationRoot(const std::string& root)
{
    // The last argument makes setenv replace the previous test's value.
    setenv("QX4R_ROOT", root.c_str(), 1);
    setenv("QX4R_REGISTRY", (root + "/registry.reg").c_str(), 1);
    standin::ReloadRegistry();
}

}  // namespace testsupport
