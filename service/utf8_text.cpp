/*
 * Checks UTF-8 and decodes single characters with the utf8 library.
 */
#include "service/utf8_text.h"

#include <utf8.h>

namespace service {

bool isValidUtf8(std::string_view bytes) {
    return utf8::is_valid(bytes.begin(), bytes.end());
}

std::optional<char32_t> decodeUtf8Sequence(std::string_view sequence) {
    if (sequence.empty() || !utf8::is_valid(sequence.begin(), sequence.end()))
        return std::nullopt;
    auto it = sequence.begin();
    // The unchecked step relies on the validation above; bytes left over after it mean more than
    // one character.
    const char32_t cp = utf8::unchecked::next(it);
    if (it != sequence.end())
        return std::nullopt;
    return cp;
}

} // namespace service
