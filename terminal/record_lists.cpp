/*
 * Turns a records answer into columns of text and hands them to the controller for the records
 * table. Reading needs no controller; filling changes its lists and model. Entry i of each filled
 * column belongs to the same record.
 */
#include "terminal/record_lists.h"

#include "service/record_messages.h"
#include "terminal/login_ViewController.h"
#include "terminal/records_table_model.h"

namespace {

// The two fixed texts of absent and null members are shared, not copied per row.
QString listText(const std::string &text) {
    static const QString absent = QStringLiteral("(null)");
    static const QString null = QStringLiteral("<null>");
    if (text == "(null)")
        return absent;
    if (text == "<null>")
        return null;
    return QString::fromStdString(text);
}

void reserve(RecordColumns &columns, qsizetype n) {
    for (QStringList *list : {&columns.time, &columns.voucherNo, &columns.title, &columns.number})
        list->reserve(n);
}

// Adds one entry to all four columns, absent members included, so they stay equally long.
void append(RecordColumns &columns, const service::Json &element) {
    const service::RecordRow row = service::readRecordRow(element, service::RecordMode::Record);
    columns.time.append(listText(row.consumedTime));
    columns.voucherNo.append(listText(row.voucherNo));
    columns.title.append(listText(row.title));
    columns.number.append(listText(row.consumedNumber));
}

} // namespace

// An answer without rows gives empty columns, which fillRecordLists shows as no records.
RecordColumns readRecordColumns(const std::optional<service::Json> &answer) {
    RecordColumns columns;
    if (const service::Json *rows = service::recordRowsOf(answer)) {
        reserve(columns, static_cast<qsizetype>(rows->size()));
        for (const service::Json &element : *rows)
            append(columns, element);
    }
    return columns;
}

void fillRecordLists(login_ViewController &c, RecordColumns &columns) {
    // The time column speaks for all four, since append grows them together.
    if (columns.time.isEmpty()) {
        c.today_show();
        return;
    }
    // Outside mode 1 NArray ends up empty: three rows give lists of 3, 3, 3 and 0.
    if (c.bhistory != 1)
        columns.voucherNo.clear();
    // Swapped, not copied: columns is left holding the previous lists.
    c.recordsModel->reload([&] {
        c.TimeArray.swap(columns.time);
        c.NumArray.swap(columns.number);
        c.TitleArray.swap(columns.title);
        c.NArray.swap(columns.voucherNo);
    });
}
