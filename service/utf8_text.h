#pragma once

#include <optional>
#include <string_view>

namespace service {

// Whether `bytes` are UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view bytes);

// The code point encoded by exactly the bytes of `sequence`, or nothing when they are not
// one well-formed UTF-8 sequence.
std::optional<char32_t> decodeUtf8Sequence(std::string_view sequence);

} // namespace service
