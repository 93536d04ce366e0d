// The record and report requests, and how the rows of their answers are read.

#include "service/record_messages.h"

#include <gtest/gtest.h>

namespace {

using service::Json;
using service::Period;
using service::RecordMode;

// Both modes are crossed with all four periods. The mode changes only the path and the period only
// the days, which are 1, 7, 31 and 365; the order of the parameters is part of what is compared.
TEST(RecordRequests, TwoPathsFourPeriods) {
    struct Case {
        RecordMode mode;
        Period period;
        const char *address;
    };
    const Case cases[] = {
        {RecordMode::Record, Period::Today,
         "http://s/client/getConsumeRecord?device_id=001A2B3D4E5F&password=pw1&days=1"},
        {RecordMode::Record, Period::Week,
         "http://s/client/getConsumeRecord?device_id=001A2B3D4E5F&password=pw1&days=7"},
        {RecordMode::Record, Period::Month,
         "http://s/client/getConsumeRecord?device_id=001A2B3D4E5F&password=pw1&days=31"},
        {RecordMode::Record, Period::Year,
         "http://s/client/getConsumeRecord?device_id=001A2B3D4E5F&password=pw1&days=365"},
        {RecordMode::Report, Period::Today,
         "http://s/client/getConsumeReport?device_id=001A2B3D4E5F&password=pw1&days=1"},
        {RecordMode::Report, Period::Week,
         "http://s/client/getConsumeReport?device_id=001A2B3D4E5F&password=pw1&days=7"},
        {RecordMode::Report, Period::Month,
         "http://s/client/getConsumeReport?device_id=001A2B3D4E5F&password=pw1&days=31"},
        {RecordMode::Report, Period::Year,
         "http://s/client/getConsumeReport?device_id=001A2B3D4E5F&password=pw1&days=365"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            service::recordsRequest(c.mode, c.period, "001A2B3D4E5F", "pw1").address("http://s"),
            c.address);
}

// Reserved characters are percent-encoded: "&" becomes %26, "=" becomes %3D, a space %20, and "密"
// its three UTF-8 bytes E5 AF 86. Left as typed, the password would put a second days parameter,
// 9, in front of the real 7.
TEST(RecordRequests, ValuesCannotAddParameters) {
    EXPECT_EQ(
        service::recordsRequest(RecordMode::Report, Period::Week, "(null)", "a&days=9 密")
            .address("http://s"),
        "http://s/client/getConsumeReport?device_id=%28null%29&password=a%26days%3D9%20%E5%AF%"
        "86&days=7");
}

// The element is JSON text as the service would send it; the row holds the expected texts in the
// order time, voucher number, title, count.
struct RowCase {
    const char *element;
    RecordMode mode;
    service::RecordRow row;
};

// A missing member reads "(null)" but a JSON null reads "<null>". Booleans become "1" and "0",
// whole numbers lose their fraction (2.0 gives "2", -0.0 gives "0"), and 2.5 stays as it is. In
// report mode the voucher number is an empty text, whatever was sent.
TEST(RecordRows, EachMemberRenderedByTheOneRule) {
    const RowCase cases[] = {
        {R"({"ConsumedTime":"05-01 12:30","VoucherNo":"8812","Title":"午餐","ConsumedNumber":2})",
         RecordMode::Record,
         {"05-01 12:30", "8812", "午餐", "2"}},
        // A record row without VoucherNo is still a row.
        {R"({"ConsumedTime":"05-01","Title":"A","ConsumedNumber":1})",
         RecordMode::Record,
         {"05-01", "(null)", "A", "1"}},
        // The report never reads VoucherNo.
        {R"({"ConsumedTime":"2024-05-01","VoucherNo":"8812","Title":"A","ConsumedNumber":3})",
         RecordMode::Report,
         {"2024-05-01", "", "A", "3"}},
        {R"({"ConsumedNumber":2.0})", RecordMode::Report, {"(null)", "", "(null)", "2"}},
        {R"({"ConsumedNumber":"2"})", RecordMode::Report, {"(null)", "", "(null)", "2"}},
        {R"({"ConsumedNumber":2.5,"Title":null})",
         RecordMode::Record,
         {"(null)", "(null)", "<null>", "2.5"}},
        {R"({"ConsumedTime":true,"VoucherNo":false,"Title":"","ConsumedNumber":-0.0})",
         RecordMode::Record,
         {"1", "0", "", "0"}},
        // Texts are kept as sent: no trimming, line breaks included; names are case-sensitive.
        {R"({"ConsumedTime":" 05-01\n12:30 ","title":"x","Title":"a\r\nb"})",
         RecordMode::Record,
         {" 05-01\n12:30 ", "(null)", "a\r\nb", "(null)"}},
        // Elements that are not objects give rows of (null).
        {"5", RecordMode::Record, {"(null)", "(null)", "(null)", "(null)"}},
        {R"("05-01")", RecordMode::Record, {"(null)", "(null)", "(null)", "(null)"}},
        {"null", RecordMode::Report, {"(null)", "", "(null)", "(null)"}},
        {R"([{"Title":"A"}])", RecordMode::Record, {"(null)", "(null)", "(null)", "(null)"}},
    };
    for (const RowCase &c : cases) {
        const service::RecordRow row = service::readRecordRow(Json::parse(c.element), c.mode);
        // The fields are compared one by one, so a failure shows which one differs and for which
        // element.
        EXPECT_EQ(row.consumedTime, c.row.consumedTime) << c.element;
        EXPECT_EQ(row.voucherNo, c.row.voucherNo) << c.element;
        EXPECT_EQ(row.title, c.row.title) << c.element;
        EXPECT_EQ(row.consumedNumber, c.row.consumedNumber) << c.element;
    }
}

// The answers cover a missing list, an empty one, an object, a text and a null in its place, and a
// list around the whole answer. recordRowsOf gives a null pointer for each of them and
// readRecordRows an empty result, so an empty list cannot be told from a missing one here.
TEST(RecordRows, OnlyANonEmptyDataListHasRows) {
    for (const char *answer :
         {R"({"result":1})", R"({"result":1,"data":[]})",
          R"({"result":1,"data":{"0":{"Title":"A"}}})", R"({"result":1,"data":"[]"})",
          R"({"result":1,"data":null})", R"([{"data":[{"Title":"A"}]}])"}) {
        const std::optional<Json> decoded = Json::parse(answer);
        EXPECT_EQ(service::recordRowsOf(decoded), nullptr) << answer;
        EXPECT_TRUE(service::readRecordRows(decoded, RecordMode::Record).empty()) << answer;
    }
    // An answer that could not be decoded is treated like one without rows.
    EXPECT_EQ(service::recordRowsOf(std::nullopt), nullptr);
}

TEST(RecordRows, EveryElementIsOneRowInTheOrderSent) {
    // The result is not looked at here: the workers decide what a result means.
    const std::optional<Json> answer = Json::parse(
        R"({"result":"2","data":[{"Title":"c"},7,{"Title":"a"},null,{"Title":"b"},[]]})");
    // The 7, the null and the empty list each take a row of their own, so row i is still element i
    // of the answer. Skipping them would give three rows, not six.
    const auto rows = service::readRecordRows(answer, RecordMode::Report);
    // Stops the test on a wrong count, because the loop below uses the row index on the six titles
    // as well.
    ASSERT_EQ(rows.size(), 6u);
    const char *titles[] = {"c", "(null)", "a", "(null)", "b", "(null)"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].title, titles[i]) << i;
}

} // namespace
