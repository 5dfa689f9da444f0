// The device's command-line rules, for arguments given as one text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ce {

// Splits a command line into arguments as the device's C runtime does:
// spaces and tabs separate arguments outside double quotes; quotes group
// and are removed; inside quotes "" stands for one quote; 2n backslashes
// before a quote give n backslashes and the quote acts, 2n+1 give n
// backslashes and a literal quote; other backslashes are literal.
std::vector<std::u16string> split_command_line(std::u16string_view line);

}  // namespace ce
