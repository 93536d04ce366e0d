// Answer bytes in, the texts and lists the terminal would show out: decoding, classifying
// and rendering of every message's answer.

#include "fuzz_check.h"
#include "service/answer.h"
#include "service/record_messages.h"
#include "service/startup_messages.h"
#include "service/voucher_messages.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using service::Json;

namespace {

bool startsWith(const std::string &text, std::string_view prefix) {
    // substr stops at the end of a shorter text, so such a text simply compares unequal.
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Every text reaches a label or an alert: it must be UTF-8, whatever the bytes were.
void checkShown(const std::string &text) {
    FUZZ_CHECK(service::isValidUtf8(text));
}

// Numbers become plain decimal text that reads back as the same number.
void checkNumber(const Json &value) {
    const std::string text = service::render(&value);
    FUZZ_CHECK(!text.empty());
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // Skips a leading minus, so "-12" is searched from index 1; the size check then refuses a
        // lone "-".
        const std::size_t digits = text[0] == '-' ? 1 : 0;
        FUZZ_CHECK(text.size() > digits);
        FUZZ_CHECK(text.find_first_not_of("0123456789", digits) == std::string::npos);
        return;
    }
    const double v = value.get<double>();
    FUZZ_CHECK(std::isfinite(v)); // the parser takes no number it cannot hold
    // The comparison is exact, so the text must carry enough digits for strtod to give back the
    // very same double.
    FUZZ_CHECK(std::strtod(text.c_str(), nullptr) == v);
    // Whole values below the bound must be written out without point or exponent: 1e20 as 1
    // followed by twenty zeros. Larger ones only have to read back equal.
    if (v == std::trunc(v) && std::fabs(v) < 1e300)
        FUZZ_CHECK(text.find_first_not_of("-0123456789") == std::string::npos);
}

// Walks the decoded value without recursion and checks the rendering of every value in it.
void checkRendering(const Json &root) {
    // Holds containers and values still to be checked, with their nesting depth from 0 at the
    // root. Using a vector instead of calls keeps deeply nested input from exhausting the stack.
    // The pointers refer into root, which must stay unchanged during the walk.
    std::vector<std::pair<const Json *, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        // The binding copies the pair, so it stays valid after pop_back and after the push_backs
        // below.
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_structured()) {
            // The library's own printer recurses; it is the reference only where that is safe.
            if (depth < 200 && value->size() < 50)
                FUZZ_CHECK(service::render(value) ==
                           value->dump(-1, ' ', false, Json::error_handler_t::replace));
            // Children are queued even where the container itself was too deep or too large to
            // compare, so every scalar is still checked.
            for (const Json &element : *value)
                pending.push_back({&element, depth + 1});
        } else if (value->is_number()) {
            checkNumber(*value);
        } else if (value->is_boolean()) {
            // Booleans must show as digits, unlike the true and false that JSON text uses.
            FUZZ_CHECK(service::render(value) == (value->get<bool>() ? "1" : "0"));
        } else if (value->is_null()) {
            FUZZ_CHECK(service::render(value) == "<null>");
        } else if (value->is_string()) {
            // A string on its own is shown bare, without the quotes and escapes it has inside a
            // rendered container.
            FUZZ_CHECK(service::render(value) == value->get_ref<const std::string &>());
            checkShown(service::render(value));
        }
    }
}

void checkStartup(const service::Body &body) {
    // The match is on the exact bytes: "yes" or "YES" with a line break after it is not a yes.
    FUZZ_CHECK(service::isHelloYes(body) == (*body == "YES"));
    const auto text = service::readText(body);
    FUZZ_CHECK(text.has_value() == service::isValidUtf8(*body));

    const auto offer = service::readUpgrade(body);
    const auto decoded = service::readJson(body);
    // An offer must exist exactly when the body has content and its result reads "1", so neither a
    // missed nor an invented upgrade passes.
    FUZZ_CHECK(offer.has_value() == (!body->empty() && service::resultText(decoded) == "1"));
    if (offer) {
        FUZZ_CHECK(offer->downloadAddress ==
                   service::memberText(service::dataOf(decoded), "DownloadFiles"));
        checkShown(offer->downloadAddress);
    }
}

// Works out the expected outcome independently from the result text: "0" is Failure, "1" is
// Success, anything else is NoOutcome. An empty body is a Failure with no answer, and is settled
// before the result is looked at.
void checkClassified(const service::Body &body) {
    const service::Classified c = service::classify(body);
    if (body->empty()) {
        FUZZ_CHECK(c.outcome == service::Outcome::Failure && !c.answer);
        return;
    }
    const std::string result = service::resultText(c.answer);
    checkShown(result);
    const auto expected = result == "0"   ? service::Outcome::Failure
                          : result == "1" ? service::Outcome::Success
                                          : service::Outcome::NoOutcome;
    FUZZ_CHECK(c.outcome == expected);
    // A body with content may still yield no answer, so the answer is tested before use.
    if (c.answer) {
        FUZZ_CHECK(c.answer->is_object() || c.answer->is_array());
        checkRendering(*c.answer);
    }
    if (c.outcome != service::Outcome::Success)
        return;

    // The pointer is passed on without a null test, so each reader below has to cope with an
    // answer that has no data. The same data goes to all of them, whatever message it resembles.
    const Json *data = service::dataOf(c.answer);
    const service::LoginTexts login = service::readLoginTexts(data);
    FUZZ_CHECK(startsWith(login.deviceNameLine, "版权所有:"));
    FUZZ_CHECK(startsWith(login.supportTelLine, "联系电话:"));
    checkShown(login.deviceNameLine);
    checkShown(login.supportTelLine);

    const service::VoucherTexts voucher = service::readVoucherTexts(data);
    // The prefixes are compared byte by byte, and their colons differ: full-width in the title and
    // remaining lines, ASCII in the remark line.
    FUZZ_CHECK(startsWith(voucher.titleLine, "标题为："));
    FUZZ_CHECK(startsWith(voucher.remainingLine, "剩余次为："));
    FUZZ_CHECK(startsWith(voucher.remarkLine, "略注信息:"));
    // Unlike the three lines above, the count carries no label: it is the member's text alone.
    FUZZ_CHECK(voucher.proposedCount == service::memberText(data, "DefaultConsumeNumber"));
    for (const std::string *text :
         {&voucher.titleLine, &voucher.remainingLine, &voucher.remarkLine, &voucher.proposedCount})
        checkShown(*text);

    const std::string summary = service::querySummary(data);
    FUZZ_CHECK(summary.find(" 剩下:") != std::string::npos);
    checkShown(summary);
    checkShown(service::printText(data));
}

void checkRecords(const service::Body &body) {
    // The record workers decode without testing for content first.
    const auto answer = service::readJson(body);
    const Json *rows = service::recordRowsOf(answer);
    const Json *data = service::dataOf(answer);
    // An empty array counts as no rows: the pointer must be null then, just as when data is
    // missing or is not an array.
    FUZZ_CHECK((rows != nullptr) == (data && data->is_array() && !data->empty()));
    const std::size_t expected = rows ? rows->size() : 0;
    for (const auto mode : {service::RecordMode::Record, service::RecordMode::Report}) {
        const auto read = service::readRecordRows(answer, mode);
        // One row per element in both modes, in the same order; an element of the wrong shape may
        // not be dropped, or the index comparisons below would pair the wrong rows.
        FUZZ_CHECK(read.size() == expected);
        for (std::size_t i = 0; i < read.size(); ++i) {
            const service::RecordRow &row = read[i];
            // Reports leave the voucher number empty even when the element has one; records must
            // show it.
            if (mode == service::RecordMode::Report)
                FUZZ_CHECK(row.voucherNo.empty());
            else
                FUZZ_CHECK(row.voucherNo == service::memberText(&(*rows)[i], "VoucherNo"));
            FUZZ_CHECK(row.title == service::memberText(&(*rows)[i], "Title"));
            for (const std::string *text :
                 {&row.consumedTime, &row.voucherNo, &row.title, &row.consumedNumber})
                checkShown(*text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    // The explicit size keeps zero bytes inside the input, where a plain C string would end at the
    // first one.
    const service::Body body(std::string(reinterpret_cast<const char *>(bytes), size));
    // The input does not say which message it answers, so each one goes through all three checks.
    // A property that fails aborts, so returning 0 means they held.
    checkStartup(body);
    checkClassified(body);
    checkRecords(body);
    return 0;
}
