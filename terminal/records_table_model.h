#pragma once

#include <QAbstractListModel>

class login_ViewController;

// The records table's rows, read straight from the controller's four lists: row i is
// element i of each list. Every change of the lists or of the mode goes through reload(),
// so the view never holds a row count that the lists no longer have.
class RecordsTableModel final : public QAbstractListModel {
    Q_OBJECT
public:
    RecordsTableModel(const login_ViewController &controller, QObject *parent);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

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
