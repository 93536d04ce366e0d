/*
 * Parses a raw query string strictly into decoded pairs, kept in their order, and refuses the
 * whole string at the first fault. parseQuery() splits before it decodes, so an escaped & or =
 * stays part of its key or value. exactKeys() then picks the values for a caller that accepts one
 * fixed set of keys.
 */
#include "query_string.h"

#include <algorithm>
#include <cstdint>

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

// The checks run on the decoded bytes, so an escaped line break such as %0A is refused too. The
// size limit holds for keys as well as values.
std::optional<std::string> decodeComponent(std::string_view text) {
    auto decoded = percentDecode(text);
    if (!decoded || decoded->size() > kMaxValueBytes || !isValidUtf8(*decoded) ||
        hasControlCharacter(*decoded))
        return std::nullopt;
    return decoded;
}

} // namespace

// A '+' stays a plus and does not become a space.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': in "a%4" i is 1, and 1 + 2 >= 3 refuses it.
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
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        int length = 0;
        std::uint32_t min = 0;
        std::uint32_t cp = 0;
        if (lead < 0x80) {
            ++p;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            // `min` is the smallest code point that needs this length: the bytes C0 80 decode to
            // 0, below 0x80, and are refused.
            length = 2, min = 0x80, cp = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, min = 0x800, cp = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, min = 0x10000, cp = lead & 0x07;
        } else {
            return false;
        }
        // Checked before the loop, which would otherwise read past the end of a cut-off sequence.
        if (end - p < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[k] & 0x3f);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        p += length;
    }
    return true;
}

std::optional<QueryParams> parseQuery(std::string_view raw) {
    QueryParams params;
    if (raw.empty())
        return params;
    if (raw.size() > kMaxQueryBytes)
        return std::nullopt;
    std::size_t start = 0;
    // With <=, a trailing '&' yields one more, empty pair, which is refused for having no '='.
    // After the last pair `start` is size + 1 and the loop ends.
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
        // Keys are compared decoded, so "a" and "%61" count as the same key given twice.
        if (std::any_of(params.begin(), params.end(),
                        [&](const auto &p) { return p.first == *key; }))
            return std::nullopt;
        params.emplace_back(std::move(*key), std::move(*value));
        start = amp + 1;
    }
    return params;
}

// The values come back in the order of `keys`, not of the query. As the sizes are equal and
// parseQuery() lets no key through twice, finding each of several distinct `keys` proves that
// nothing else was sent.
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
