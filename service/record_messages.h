#pragma once

#include "service/answer.h"
#include "service/request.h"

#include <string>
#include <vector>

namespace service {

// Which list the records screen shows: itemised records or the report.
enum class RecordMode { Record, Report };

// The four periods the terminal asks for, in days.
enum class Period { Today = 1, Week = 7, Month = 31, Year = 365 };

inline constexpr const char *kConsumeRecordPath = "/client/getConsumeRecord";
inline constexpr const char *kConsumeReportPath = "/client/getConsumeReport";

Request recordsRequest(RecordMode mode, Period period, const std::string &deviceId,
                       const std::string &password);

// The texts of one row, each rendered by the one rule of the answers.
// In report mode the voucher number is never read and stays empty.
struct RecordRow {
    std::string consumedTime;
    std::string voucherNo;
    std::string title;
    std::string consumedNumber;
};

// The `data` list of a decoded answer when it holds at least one element; nullptr when it
// is absent, not a list or empty (an answer without rows).
const Json *recordRowsOf(const std::optional<Json> &answer);

// Every element makes a row: an element that is not an object gives (null) texts.
RecordRow readRecordRow(const Json &element, RecordMode mode);

// All rows of an answer, in the order of `data`; empty for an answer without rows.
std::vector<RecordRow> readRecordRows(const std::optional<Json> &answer, RecordMode mode);

} // namespace service
