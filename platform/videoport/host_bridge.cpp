// The Win32 side of the video port: registry values under the device key, file names.
#include "host_bridge.h"

#include <windows.h>

#include "common/registry_names.h"
#include "standin/standin.h"

namespace vp {

// The caller may use type and data only when the result is true: the second read can fail after
// data has already been resized. The key is closed on both outcomes.
bool DeviceValueQuery(const std::string& name, uint32_t* type, std::vector<uint8_t>* data)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD valueType = 0;
    DWORD size = 0;
    bool found = RegQueryValueExA(key, name.c_str(), nullptr, &valueType, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        data->assign(size, 0);
        // A value of zero bytes passes a null buffer and still counts as found, with data left
        // empty.
        found = RegQueryValueExA(key, name.c_str(), nullptr, &valueType, size ? data->data() : nullptr, &size) ==
                ERROR_SUCCESS;
        // The second call writes back the size it delivered, so a value that shrank between the
        // two calls leaves no tail of zeros.
        data->resize(size);
        *type = valueType;
    }
    RegCloseKey(key);
    return found;
}

bool DeviceValueSet(const std::string& name, uint32_t type, const std::vector<uint8_t>& data)
{
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so a first write needs no earlier
    // setup.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    bool written = RegSetValueExA(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                                  static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

std::string MapKernelFileName(const std::string& name)
{
    return standin::MapFileName(name.c_str());
}

}  // namespace vp
