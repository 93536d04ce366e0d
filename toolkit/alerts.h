#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace toolkit {

// An alert that does not block: it is shown and the caller goes on at once.
// `onClick` gets 0 for the cancel button and 1 for the other one.
QMessageBox *showAlert(QWidget *parent, const QString &title, const QString &message,
                       const QString &cancelTitle, const QString &otherTitle = QString(),
                       const std::function<void(QMessageBox *, int)> &onClick = {});

} // namespace toolkit
