#pragma once

#include <QAbstractTableModel>

class login_ViewController;

// The records table's rows, read straight from the controller's four lists: row i is
// element i of each list, and its four columns are the time, voucher number, title and
// count. Each cell's display text is what assistive technology reads: the line the cell shows,
// not a whole text of any length from the service. The cell drawing takes the whole row's
// texts under TableCell's roles from any cell of the row.
// Every change of the lists or of the mode goes through reload(), so the view never holds a
// row count that the lists no longer have.
class RecordsTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RecordsTableModel(const login_ViewController &controller, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Runs `change` (on the main thread) between the start and the end of a model reset.
    template <class F> void reload(F &&change) {
        beginResetModel();
        change();
        endResetModel();
    }
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const login_ViewController &c;
};
