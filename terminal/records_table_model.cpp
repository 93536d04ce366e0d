/*
 * Answers the view, the cell drawing and assistive technology through one data(), whose requests
 * build on each other: a row's description asks for its display texts, and a display text asks for
 * the row's text under its column's role. Nothing is cached here, so an answer follows the lists
 * and the mode at the moment of the call.
 */
#include "terminal/records_table_model.h"

#include "controls/TableCell.h"
#include "terminal/login_ViewController.h"

RecordsTableModel::RecordsTableModel(const login_ViewController &controller, QObject *parent)
    : QAbstractTableModel(parent), c(controller) {}

int RecordsTableModel::rowCount(const QModelIndex &parent) const {
    // The time list alone sets the count. The lists are read with value(), which gives an empty
    // text past the end, so a shorter list leaves blank cells.
    return parent.isValid() ? 0 : static_cast<int>(c.TimeArray.size());
}

int RecordsTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : TableCell::kColumns;
}

QVariant RecordsTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    // Column k maps to TimeRole + k, so the four roles must stay consecutive and in column order:
    // column 2 reads TitleRole.
    if (role == Qt::DisplayRole)
        return TableCell::firstLine(data(index, TableCell::TimeRole + index.column()).toString());
    const qsizetype r = index.row();
    switch (role) {
    case TableCell::TimeRole:
        return c.TimeArray.value(r);
    case TableCell::VoucherNoRole:
        // Report rows have no voucher numbers, whatever a cell showed before.
        return c.bhistory == 1 ? c.NArray.value(r) : QString("");
    case TableCell::TitleRole:
        return c.TitleArray.value(r);
    case TableCell::NumberRole:
        return c.NumArray.value(r);
    case Qt::AccessibleDescriptionRole: {
        // The row the arrows moved to is read whole: each heading with its cell.
        QStringList cells;
        for (int k = 0; k < TableCell::kColumns; ++k) {
            // An empty cell is dropped together with its heading, as the voucher number is in
            // report mode.
            const QString text = data(this->index(index.row(), k), Qt::DisplayRole).toString();
            if (!text.isEmpty())
                cells << headerData(k, Qt::Horizontal, Qt::DisplayRole).toString() + " " + text;
        }
        return cells.join(login_ViewController::tr("，"));
    }
    default:
        return {};
    }
}

QVariant RecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The headings over the table, which assistive technology names each cell's column by.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // These cases must keep the order of TableCell's roles, or texts stand under the wrong
    // heading.
    switch (section) {
    case 0:
        return login_ViewController::tr("消费时间");
    case 1:
        return login_ViewController::tr("凭证号");
    case 2:
        return login_ViewController::tr("凭证标题");
    case 3:
        return login_ViewController::tr("消费次数");
    default:
        return {};
    }
}
