#pragma once

// The two messages that act on one voucher: the lookup (getVoucherInfo) and the
// consumption (setVoucherConsume), with the texts the screens make of their answers.
// Answers are classified with `classify` (answer.h), the same for all three workers.

#include "service/answer.h"
#include "service/request.h"

#include <optional>
#include <string>
#include <string_view>

namespace service {

// Removes white space and line breaks at both ends of UTF-8 text, nothing inside.
// Bytes that are not UTF-8 count as text and stop the trimming.
std::string trimWhitespaceAndNewlines(std::string_view text);
// The characters trimmed: space, tab, CR, LF, VT, FF, U+0085 and the Unicode
// separators (U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isWhitespaceOrNewline(char32_t c);

// The voucher number and the count are trimmed here and otherwise sent as typed.
Request voucherInfoRequest(const std::string &deviceId, const std::string &password,
                           std::string_view voucherNumber);
// A `requestId` (request_id.h) goes last, after the four parameters; none is sent when empty.
Request consumeRequest(const std::string &deviceId, const std::string &password,
                       std::string_view voucherNumber, std::string_view count,
                       std::string_view requestId = {});

// What a consumption's answer tells the clerk. A lost answer (nothing arrived, no bytes, or
// an answer with no verdict such as a proxy's error page) is not a refusal: the service may
// have consumed.
enum class ConsumeOutcome { Consumed, Refused, Uncertain };
ConsumeOutcome consumeOutcome(const Classified &answer);

// Whether an answer's `data` echoes `requestId` as its RequestId: the service keeps request
// ids, so sending the same one again is safe.
bool echoesRequestId(const Json *data, std::string_view requestId);

// The captions the screens' texts are made with; the terminal passes them translated.
struct VoucherLabels {
    std::string title = "标题为：";
    std::string remaining = "剩余次为：";
    std::string remark = "略注信息:";
    std::string summaryRemaining = " 剩下:";
    std::string summaryTitle = ",凭证的标题:";
    std::string summaryRemark = ",说明:";
    std::string summaryCount = ",消费数量:";
};

// The four texts of the consumption dialog, from the `data` of a lookup answer, each cut to
// the longest text shown (shown_text.h).
struct VoucherTexts {
    std::string titleLine;     // "标题为：" + Title
    std::string remainingLine; // "剩余次为：" + Remaining
    std::string remarkLine;    // "略注信息:" + Remark
    std::string proposedCount; // DefaultConsumeNumber
};
VoucherTexts readVoucherTexts(const Json *data, const VoucherLabels &labels = {});

// The one-line summary of the query screen, from the `data` of a lookup answer:
// "<ConsumeType> 剩下:<Remaining>,凭证的标题:<Title>,说明:<Remark>,消费数量:<count>", cut to
// the longest text shown.
std::string querySummary(const Json *data, const VoucherLabels &labels = {});

// The print text of a consumption answer, shown as it comes but cut to the longest text shown.
std::string printText(const Json *data);

// The remaining line after a consumption, when the answer tells the uses left (`Remaining`);
// nothing when it does not.
std::optional<std::string> remainingLineAfter(const Json *data, const VoucherLabels &labels = {});

} // namespace service
