/*
 * Asks for one of two consumption lists and turns the `data` of the answer into rows of text; a
 * missing list, a value that is no list and an empty list all end as no rows.
 */
#include "service/record_messages.h"

namespace service {

Request recordsRequest(RecordMode mode, Period period, const std::string &deviceId,
                       const std::string &password) {
    // The mode changes only the path. The enumerator's value is the day count sent, so
    // Period::Month goes out as days=31.
    return {mode == RecordMode::Record ? kConsumeRecordPath : kConsumeReportPath,
            {{"device_id", deviceId},
             {"password", password},
             {"days", std::to_string(static_cast<int>(period))}}};
}

const Json *recordRowsOf(const std::optional<Json> &answer) {
    const Json *data = dataOf(answer);
    if (data == nullptr || !data->is_array() || data->empty())
        return nullptr;
    // Points into `answer`, so it may be used only while that answer lives unchanged.
    return data;
}

RecordRow readRecordRow(const Json &element, RecordMode mode) {
    RecordRow row;
    row.consumedTime = memberText(&element, "ConsumedTime");
    if (mode == RecordMode::Record)
        row.voucherNo = memberText(&element, "VoucherNo");
    row.title = memberText(&element, "Title");
    row.consumedNumber = memberText(&element, "ConsumedNumber");
    return row;
}

std::vector<RecordRow> readRecordRows(const std::optional<Json> &answer, RecordMode mode) {
    std::vector<RecordRow> rows;
    if (const Json *list = recordRowsOf(answer)) {
        rows.reserve(list->size());
        for (const Json &element : *list)
            rows.push_back(readRecordRow(element, mode));
    }
    return rows;
}

} // namespace service
