/*
 * Builds the lookup and consumption requests and turns their answers into a verdict and screen
 * texts. Both requests trim the typed values, working inward from each end one decoded character
 * at a time. consumeOutcome draws its verdict from a classified answer, while the text functions
 * take the answer's `data` and cut each finished text with shownText.
 */
#include "service/voucher_messages.h"

#include "service/utf8_text.h"

#include "service/shown_text.h"

#include <algorithm>
#include <optional>

namespace service {

bool isWhitespaceOrNewline(char32_t c) {
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Length of the sequence a lead byte announces (1 for bytes that lead nothing).
size_t sequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    // The mask keeps the marker bits: 0xE3 & 0xF0 is 0xE0, so U+3000, the bytes E3 80 80, is taken
    // as three.
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

std::string trimWhitespaceAndNewlines(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        // Capped at the bytes left, so a sequence cut off by the end of the text fails to decode
        // and stops the trimming.
        const size_t len =
            std::min(sequenceLength(static_cast<unsigned char>(text[begin])), text.size() - begin);
        const auto cp = decodeUtf8Sequence(text.substr(begin, len));
        if (!cp || !isWhitespaceOrNewline(*cp))
            break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back over at most three continuation bytes to the start of the last character.
        size_t start = end - 1;
        // With "5" and U+3000 (35 E3 80 80), `start` goes from 3 to 1 and the three bytes decode
        // as one space. Stopping at `begin` keeps the search out of what the first loop removed.
        while (start > begin && end - start < 4 &&
               isContinuation(static_cast<unsigned char>(text[start])))
            --start;
        const auto cp = decodeUtf8Sequence(text.substr(start, end - start));
        if (!cp || !isWhitespaceOrNewline(*cp))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

Request voucherInfoRequest(const std::string &deviceId, const std::string &password,
                           std::string_view voucherNumber) {
    return {"/client/getVoucherInfo",
            {{"device_id", deviceId},
             {"password", password},
             {"input_type", "ecode"},
             {"voucher_no", trimWhitespaceAndNewlines(voucherNumber)}}};
}

Request consumeRequest(const std::string &deviceId, const std::string &password,
                       std::string_view voucherNumber, std::string_view count,
                       std::string_view requestId) {
    Request request{"/client/setVoucherConsume",
                    {{"device_id", deviceId},
                     {"password", password},
                     {"voucher_no", trimWhitespaceAndNewlines(voucherNumber)},
                     {"consume_number", trimWhitespaceAndNewlines(count)}}};
    if (!requestId.empty())
        request.params.push_back({"request_id", std::string(requestId)});
    return request;
}

// Failure covers two cases that only `answer.answer` tells apart: no content, which leaves it
// unset, and a decoded result of "0".
ConsumeOutcome consumeOutcome(const Classified &answer) {
    switch (answer.outcome) {
    case Outcome::Success:
        return ConsumeOutcome::Consumed;
    case Outcome::Failure:
        // A failure with a decoded answer is the service's result "0".
        return answer.answer ? ConsumeOutcome::Refused : ConsumeOutcome::Uncertain;
    case Outcome::NoOutcome:
        break;
    }
    return ConsumeOutcome::Uncertain;
}

bool echoesRequestId(const Json *data, std::string_view requestId) {
    if (!data || !data->is_object() || requestId.empty())
        return false;
    const auto it = data->find("RequestId");
    // The type is tested before get_ref, which throws on a value that is not a string; an id sent
    // back as a number is therefore no echo.
    return it != data->end() && it->is_string() && it->get_ref<const std::string &>() == requestId;
}

std::optional<std::string> remainingLineAfter(const Json *data, const VoucherLabels &labels) {
    // Presence is tested here because memberText would render a missing member as (null). A
    // Remaining that is present but null still gives a line, ending in <null>.
    if (!data || !data->is_object() || !data->contains("Remaining"))
        return std::nullopt;
    return shownText(labels.remaining + memberText(data, "Remaining"));
}

VoucherTexts readVoucherTexts(const Json *data, const VoucherLabels &labels) {
    return {shownText(labels.title + memberText(data, "Title")),
            shownText(labels.remaining + memberText(data, "Remaining")),
            shownText(labels.remark + memberText(data, "Remark")),
            shownText(memberText(data, "DefaultConsumeNumber"))};
}

std::string querySummary(const Json *data, const VoucherLabels &labels) {
    // Joined first and cut once, so a very long early field can push the later ones out of the
    // summary.
    return shownText(memberText(data, "ConsumeType") + labels.summaryRemaining +
                     memberText(data, "Remaining") + labels.summaryTitle +
                     memberText(data, "Title") + labels.summaryRemark + memberText(data, "Remark") +
                     labels.summaryCount + memberText(data, "DefaultConsumeNumber"));
}

std::string printText(const Json *data) {
    return shownText(memberText(data, "PrintText"));
}

} // namespace service
