// Arbitrary field texts in, request addresses out: every address must read back as exactly
// its message's keys in their order, with the values unchanged, both by a plain decoder
// here and by the voucher server's own query parser.

#include "fuzz_check.h"
#include "server/core/query_string.h"
#include "service/record_messages.h"
#include "service/startup_messages.h"
#include "service/voucher_messages.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kBase = "http://127.0.0.1:8471";

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int upperHex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lowercase hex is not what the terminal writes
}

// Decodes one encoded value, insisting on the terminal's own form: unreserved characters
// as they are, every other byte as %XX with uppercase digits.
std::optional<std::string> decodeStrict(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (isUnreserved(encoded[i])) {
            out += encoded[i];
            continue;
        }
        // An escape needs two more characters: for "%4" the test 0 + 2 >= 2 refuses it, while
        // "%E5" passes with 2 < 3. A raw reserved character such as "=" or a space is refused here
        // too.
        if (encoded[i] != '%' || i + 2 >= encoded.size())
            return std::nullopt;
        const int high = upperHex(encoded[i + 1]);
        const int low = upperHex(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        if (isUnreserved(byte)) // an unreserved character is never escaped
            return std::nullopt;
        out += byte;
        i += 2;
    }
    return out;
}

// Empty parts are kept, so a doubled or trailing separator shows up as a wrong pair count: "a&&b"
// gives "a", "" and "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// Predicts the parser's verdict without calling it. The query limit applies to the encoded text
// and the value limit to the decoded bytes: a three-byte character adds 3 to its value but 9 to
// the query.
bool acceptableToServer(const std::vector<service::QueryParam> &params, std::string_view query) {
    if (query.size() > vserver::kMaxQueryBytes || params.size() > vserver::kMaxParams)
        return false;
    for (const auto &p : params) {
        if (p.value.size() > vserver::kMaxValueBytes || !vserver::isValidUtf8(p.value))
            return false;
        // With a signed char, UTF-8 bytes from 0x80 up would be negative and pass for control
        // characters.
        for (unsigned char c : p.value)
            if (c < 0x20 || c == 0x7f)
                return false;
    }
    return true;
}

// Checks the parameter list first, then the address text built from it, then the server's reading
// of that text. The keys in `expected` are views, so their text must outlive the call.
void checkRequest(const service::Request &request,
                  const std::vector<std::pair<std::string_view, std::string>> &expected) {
    FUZZ_CHECK(request.path.rfind("/client/", 0) == 0);
    FUZZ_CHECK(request.params.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(request.params[i].key == expected[i].first);
        FUZZ_CHECK(request.params[i].value == expected[i].second);
    }

    const std::string address = request.address(kBase);
    const std::string prefix = std::string(kBase) + request.path;
    FUZZ_CHECK(address.rfind(prefix, 0) == 0);
    const std::string_view rest = std::string_view(address).substr(prefix.size());
    // A request without parameters must end at its path, with no dangling "?"; the server's parser
    // is not consulted for it.
    if (expected.empty()) {
        FUZZ_CHECK(rest.empty());
        return;
    }
    FUZZ_CHECK(!rest.empty() && rest[0] == '?');
    const std::string_view query = rest.substr(1);
    // Left raw, these characters would change how the address is read: "#" starts a fragment, a
    // space ends the target in a request line, and "+" means a space to form decoders.
    FUZZ_CHECK(query.find_first_of("#? +") == std::string_view::npos);

    const auto pairs = split(query, '&');
    FUZZ_CHECK(pairs.size() == expected.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The first "=" is the separator. A raw "=" inside a value lands in the part after it,
        // where decodeStrict refuses it.
        const std::size_t eq = pairs[i].find('=');
        FUZZ_CHECK(eq != std::string_view::npos);
        FUZZ_CHECK(pairs[i].substr(0, eq) == expected[i].first);
        const auto value = decodeStrict(pairs[i].substr(eq + 1));
        FUZZ_CHECK(value && *value == expected[i].second);
    }

    // What the server makes of it, whenever the values are ones it takes at all.
    const auto parsed = vserver::parseQuery(query);
    // Both directions are checked: values within the limits must come back unchanged, and one
    // outside them, such as a value holding a line feed, must make the parser refuse the whole
    // query.
    if (acceptableToServer(request.params, query)) {
        FUZZ_CHECK(parsed.has_value());
        FUZZ_CHECK(parsed->size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            FUZZ_CHECK((*parsed)[i].first == expected[i].first);
            FUZZ_CHECK((*parsed)[i].second == expected[i].second);
        }
    } else {
        FUZZ_CHECK(!parsed.has_value());
    }
}

// The code point at the start of `text` when it is one well-formed UTF-8 character.
std::optional<std::pair<char32_t, std::size_t>> firstCodePoint(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t len = lead < 0x80             ? 1
                            : (lead & 0xE0) == 0xC0 ? 2
                            : (lead & 0xF0) == 0xE0 ? 3
                            : (lead & 0xF8) == 0xF0 ? 4
                                                    : 0;
    if (len == 0 || len > text.size() || !vserver::isValidUtf8(text.substr(0, len)))
        return std::nullopt;
    // The mask keeps the payload bits of the lead byte: for three bytes 0x7F >> 3 is 0x0F, so E3
    // 80 80 starts as 3, and two shifts by six bits give 0x3000.
    char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    return std::pair{cp, len};
}

bool allWhitespace(std::string_view text) {
    while (!text.empty()) {
        const auto cp = firstCodePoint(text);
        if (!cp || !service::isWhitespaceOrNewline(cp->first))
            return false;
        text.remove_prefix(cp->second);
    }
    return true;
}

bool endsInWhitespace(std::string_view text) {
    // A UTF-8 character has at most four bytes, so longer and longer tails are tried. For E3 80 80
    // the tails of one and two bytes start on a continuation byte and fail; the third is the whole
    // character.
    for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
        const auto cp = firstCodePoint(text.substr(text.size() - len));
        if (cp && cp->second == len)
            return service::isWhitespaceOrNewline(cp->first);
    }
    return false;
}

// Trimming takes white space off both ends and nothing else.
void checkTrimmed(std::string_view typed, const std::string &trimmed) {
    const std::size_t at = typed.find(trimmed);
    FUZZ_CHECK(at != std::string_view::npos);
    // The trimmed text sits where the white space ends; find the placement that fits.
    bool placed = false;
    // In malformed text the first match can be the wrong one. With E3 80 80 80 typed and 80 left
    // over, the match at 1 follows a broken prefix, while the one at 3 follows U+3000 and fits if
    // that counts as white space.
    for (std::size_t start = at; start != std::string_view::npos && !placed;
         start = typed.find(trimmed, start + 1)) {
        placed = allWhitespace(typed.substr(0, start)) &&
                 allWhitespace(typed.substr(start + trimmed.size()));
    }
    FUZZ_CHECK(placed);
    if (!trimmed.empty()) {
        const auto first = firstCodePoint(trimmed);
        FUZZ_CHECK(!(first && service::isWhitespaceOrNewline(first->first)));
        FUZZ_CHECK(!endsInWhitespace(trimmed));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    FuzzedDataProvider input(bytes, size);
    // The order and the limits of these calls decide how an input's bytes are divided, so changing
    // them gives a saved corpus a different meaning. Input that runs out yields empty strings.
    const std::string deviceId = input.ConsumeRandomLengthString(256);
    const std::string password = input.ConsumeRandomLengthString(1024);
    const std::string voucherNo = input.ConsumeRandomLengthString(1024);
    const std::string count = input.ConsumeRandomLengthString(256);
    const auto mode =
        input.ConsumeBool() ? service::RecordMode::Record : service::RecordMode::Report;
    const auto period = input.PickValueInArray({service::Period::Today, service::Period::Week,
                                                service::Period::Month, service::Period::Year});

    checkRequest(service::helloRequest(), {});
    checkRequest(
        service::upgradeRequest(deviceId),
        {{"device_id", deviceId}, {"device_type", "qr_iphone"}, {"client_version", "1.0"}});
    checkRequest(service::loginRequest(deviceId, password),
                 {{"device_id", deviceId}, {"device_type", "qr_iphone"}, {"password", password}});

    const std::string trimmedNo = service::trimWhitespaceAndNewlines(voucherNo);
    const std::string trimmedCount = service::trimWhitespaceAndNewlines(count);
    // The trimmed texts serve as expected values below, so they are verified on their own first;
    // otherwise a trimming error would appear on both sides of the comparison and go unnoticed.
    checkTrimmed(voucherNo, trimmedNo);
    checkTrimmed(count, trimmedCount);
    // The number goes in untrimmed, so the request builder has to trim it itself, while the device
    // ID and password must keep their surrounding spaces.
    checkRequest(service::voucherInfoRequest(deviceId, password, voucherNo),
                 {{"device_id", deviceId},
                  {"password", password},
                  {"input_type", "ecode"},
                  {"voucher_no", trimmedNo}});
    checkRequest(service::consumeRequest(deviceId, password, voucherNo, count),
                 {{"device_id", deviceId},
                  {"password", password},
                  {"voucher_no", trimmedNo},
                  {"consume_number", trimmedCount}});

    const auto records = service::recordsRequest(mode, period, deviceId, password);
    // checkRequest looks at no more of the path than its "/client/" prefix, so the choice of path
    // by mode is checked here.
    FUZZ_CHECK(records.path == (mode == service::RecordMode::Record ? service::kConsumeRecordPath
                                                                    : service::kConsumeReportPath));
    checkRequest(records, {{"device_id", deviceId},
                           {"password", password},
                           {"days", std::to_string(static_cast<int>(period))}});
    return 0;
}
