/*
 * Converts paths between the device's UTF-16 form with backslashes and Linux's UTF-8 form with
 * slashes, and finds the Linux device for a COM port name.
 */
#include "ce/internal/paths.h"

#include <cstdlib>

#include "ce/internal/u16.h"

namespace ce {

// Returns a Windows error code; linux_path is written only on success.
DWORD to_linux_path(std::u16string_view device_path, std::string& linux_path) {
    if (device_path.empty()) return ERROR_PATH_NOT_FOUND;
    if (device_path.size() > kMaxDevicePath) return ERROR_FILENAME_EXCED_RANGE;
    if (has_unpaired_surrogate(device_path)) return ERROR_INVALID_NAME;
    std::string path = to_utf8(device_path);
    // Going byte by byte works because in UTF-8 the bytes of a multibyte character are all 0x80 or
    // above. A zero byte is refused, as it would cut the path short in a system call.
    for (char& c : path) {
        if (c == '\\')
            c = '/';
        else if (c == '\0')
            return ERROR_INVALID_NAME;
    }
    linux_path = std::move(path);
    return ERROR_SUCCESS;
}

std::u16string to_device_path(std::string_view linux_path) {
    std::u16string path = to_utf16(linux_path);
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    return path;
}

bool com_port_path(std::u16string_view name, std::string& linux_path) {
    // Or-ing 0x20 folds ASCII case, so "com1:" matches too. The colon and a single digit from 1 to
    // 9 are required.
    if (name.size() != 5 || (name[0] | 0x20) != u'c' || (name[1] | 0x20) != u'o' ||
        (name[2] | 0x20) != u'm' || name[3] < u'1' || name[3] > u'9' || name[4] != u':')
        return false;
    const char digit = static_cast<char>(name[3]);
    const std::string variable = std::string("CE_COM") + digit;
    const char* configured = std::getenv(variable.c_str());
    // An empty variable counts as unset. "COM1:" uses CE_COM1 if given, otherwise /dev/ttyS0, as
    // Linux counts from zero.
    linux_path = configured && *configured ? configured : "/dev/ttyS" + std::to_string(digit - '1');
    return true;
}

}  // namespace ce
