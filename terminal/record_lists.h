#pragma once

// Between an answer of the record messages and the four record lists of the controller.

#include "service/answer.h"

#include <QStringList>

#include <optional>

class login_ViewController;

// The rows of one answer as four columns. The voucher numbers are always read: whether
// they are shown depends on the mode when the rows are applied, not when they were asked for.
struct RecordColumns {
    QStringList time;
    QStringList voucherNo;
    QStringList title;
    QStringList number;
};

// Safe off the main thread: touches nothing of the controller.
RecordColumns readRecordColumns(const std::optional<service::Json> &answer);

// Main thread: replaces the four lists by `columns` (voucher numbers only in record mode)
// and reloads the table; an answer without rows is the no-records outcome. The earlier rows
// come back in `columns`, so a worker can free them off the main thread.
void fillRecordLists(login_ViewController &c, RecordColumns &columns);
