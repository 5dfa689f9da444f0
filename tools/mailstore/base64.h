// Base64 as mail carries it, decoded a group of four characters at a step:
// GMime's decoder takes a character at a step, and most of the bytes of an
// attachment pass through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mailstore {

// The bytes of `text` when it is plain base64: characters of the alphabet,
// in lines that end in "\n" or "\r\n", in whole groups of four, the last of
// which may end in one or two "=". None for anything else (stray
// characters, "=" before the end, a group cut short), which is left to a
// decoder that tolerates it.
std::optional<std::string> decode_plain_base64(std::string_view text);

}  // namespace mailstore
