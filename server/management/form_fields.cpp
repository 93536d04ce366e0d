/*
 * Parses URL-encoded text into named fields and encodes single values back. parseForm cuts the
 * text at "&", splits each pair at its first "=", decodes both halves and checks them before
 * adding the field; the first bad pair ends the whole parse with a message in `error`.
 */
#include "server/management/form_fields.h"

#include "server/core/query_string.h"

#include <algorithm>

namespace vserver::management {

namespace {

std::optional<std::string> decode(std::string_view text) {
    std::string plus(text);
    // Blanks are restored before the percent escapes are decoded, so an escaped plus survives:
    // "a+b%2Bc" becomes "a b+c".
    std::replace(plus.begin(), plus.end(), '+', ' ');
    return percentDecode(plus);
}

// Bytes are compared unsigned, so the bytes of UTF-8 text from 0x80 up pass. A tab is refused even
// in a multiline field.
bool isClean(std::string_view text, bool multiline) {
    return std::none_of(text.begin(), text.end(), [multiline](char c) {
        const auto b = static_cast<unsigned char>(c);
        if (multiline && (c == '\n' || c == '\r'))
            return false;
        return b < 0x20 || b == 0x7f;
    });
}

} // namespace

std::optional<std::string> FormFields::get(std::string_view name) const {
    for (const auto &[key, value] : fields_)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<FormFields> parseForm(std::string_view encoded, FormError &error,
                                    std::initializer_list<std::string_view> multiline,
                                    const std::function<std::string(std::string_view)> &label) {
    FormFields fields;
    std::size_t start = 0;
    while (start < encoded.size()) {
        // A missing "&" gives npos, which min turns into the end of the text; start then lands one
        // past it and the loop stops.
        const std::size_t amp = std::min(encoded.find('&', start), encoded.size());
        const std::string_view pair = encoded.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty())
            continue;
        if (fields.all().size() == kMaxFields) {
            error.message = "表单字段过多，";
            return std::nullopt;
        }
        const std::size_t eq = std::min(pair.find('='), pair.size());
        auto name = decode(pair.substr(0, eq));
        auto value = decode(eq < pair.size() ? pair.substr(eq + 1) : std::string_view());
        // The name is checked before the value because the complaints below quote it.
        if (!name || !value || name->empty() || !isValidUtf8(*name) || !isClean(*name, false)) {
            error.message = "表单格式不正确，";
            return std::nullopt;
        }
        const bool lines = std::find(multiline.begin(), multiline.end(), *name) != multiline.end();
        // The size is taken after decoding, so "%20" counts as one byte.
        if (value->size() > kMaxFieldBytes) {
            error.message =
                "“" + label(*name) + "”过长（最多 " + std::to_string(kMaxFieldBytes) + " 字节），";
            return std::nullopt;
        }
        if (!isValidUtf8(*value) || !isClean(*value, lines)) {
            error.message = "“" + label(*name) + "”含有无效字符，";
            return std::nullopt;
        }
        // get returns the first match, so a second field of the same name would be silently
        // ignored if it were let in.
        if (fields.has(*name)) {
            error.message = "“" + label(*name) + "”重复提交，";
            return std::nullopt;
        }
        // Browsers send line breaks as CRLF; dropping the CR leaves "\n" alone in the stored text.
        if (lines)
            value->erase(std::remove(value->begin(), value->end(), '\r'), value->end());
        fields.add(std::move(*name), std::move(*value));
    }
    return fields;
}

std::string formEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            // Any other byte is written as two hex digits, high half first: a blank becomes "%20"
            // and "@" becomes "%40".
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

} // namespace vserver::management
