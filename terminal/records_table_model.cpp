#include "terminal/records_table_model.h"

#include "controls/TableCell.h"
#include "terminal/login_ViewController.h"

RecordsTableModel::RecordsTableModel(const login_ViewController &controller, QObject *parent)
    : QAbstractListModel(parent), c(controller) {}

int RecordsTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(c.TimeArray.size());
}

QVariant RecordsTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.column() != 0)
        return {};
    const qsizetype r = index.row();
    switch (role) {
    case TableCell::TimeRole:
    case Qt::DisplayRole:
        return c.TimeArray.value(r);
    case TableCell::VoucherNoRole:
        // Report rows have no voucher numbers, whatever a cell showed before.
        return c.bhistory == 1 ? c.NArray.value(r) : QString("");
    case TableCell::TitleRole:
        return c.TitleArray.value(r);
    case TableCell::NumberRole:
        return c.NumArray.value(r);
    default:
        return {};
    }
}
