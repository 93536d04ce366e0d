#include "server/core/query_string.h"

#include <algorithm>
#include <cstdint>

#include <utf8.h>

namespace vserver {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

std::optional<std::string> decodeComponent(std::string_view text) {
    // Most components are plain printable ASCII: nothing to decode, valid, no control bytes.
    if (text.size() <= kMaxValueBytes && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= 0x20 && c < 0x7f && c != '%';
        }))
        return std::string(text);
    auto decoded = percentDecode(text);
    if (!decoded || decoded->size() > kMaxValueBytes || !isValidUtf8(*decoded) ||
        hasControlCharacter(*decoded))
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    // The terminal's own check: overlong forms, surrogates and code points past U+10FFFF
    // are not UTF-8.
    return utf8::is_valid(text.begin(), text.end());
}

std::optional<QueryParams> parseQuery(std::string_view raw) {
    QueryParams params;
    if (raw.empty())
        return params;
    if (raw.size() > kMaxQueryBytes)
        return std::nullopt;
    std::size_t start = 0;
    while (start <= raw.size()) {
        const std::size_t amp = std::min(raw.find('&', start), raw.size());
        const std::string_view pair = raw.substr(start, amp - start);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || eq == 0 || params.size() == kMaxParams)
            return std::nullopt;
        auto key = decodeComponent(pair.substr(0, eq));
        auto value = decodeComponent(pair.substr(eq + 1));
        if (!key || !value)
            return std::nullopt;
        if (std::any_of(params.begin(), params.end(),
                        [&](const auto &p) { return p.first == *key; }))
            return std::nullopt;
        params.emplace_back(std::move(*key), std::move(*value));
        start = amp + 1;
    }
    return params;
}

std::optional<std::vector<std::string>> exactKeys(const QueryParams &params,
                                                  std::initializer_list<std::string_view> keys) {
    if (params.size() != keys.size())
        return std::nullopt;
    std::vector<std::string> values;
    values.reserve(keys.size());
    for (std::string_view key : keys) {
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const auto &p) { return p.first == key; });
        if (it == params.end())
            return std::nullopt;
        values.push_back(it->second);
    }
    return values;
}

} // namespace vserver
