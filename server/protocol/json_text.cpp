/*
 * Writes JSON strings, integers and flat objects by appending to a string the caller owns.
 * JsonObjectText keeps a reference to that string, which must outlive it: the constructor opens
 * the brace, add writes a comma where needed, the key and the value, and close must be called last
 * because no destructor closes the object.
 */
#include "server/protocol/json_text.h"

#include "server/core/query_string.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace vserver {

void appendJsonString(std::string &out, std::string_view text) {
    if (!isValidUtf8(text)) {
        // Rare: the library's own replacement of each invalid sequence.
        out += nlohmann::json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    std::size_t plain = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters count as 0x80 and up and are
        // copied unchanged, not taken for control characters.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // Copies the whole run before the escaped byte at once: for ab"c, i is 2, so ab is
        // appended and plain becomes 3.
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

void appendJsonNumber(std::string &out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars has room and its
    // error code need not be read.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void JsonObjectText::member(std::string_view key) {
    if (!first_)
        out_ += ',';
    first_ = false;
    appendJsonString(out_, key);
    out_ += ':';
}

JsonObjectText &JsonObjectText::add(std::string_view key, std::string_view text) {
    member(key);
    appendJsonString(out_, text);
    return *this;
}

JsonObjectText &JsonObjectText::add(std::string_view key, std::int64_t number) {
    member(key);
    appendJsonNumber(out_, number);
    return *this;
}

} // namespace vserver
