#include "toolkit/alerts.h"

#include "toolkit/alert_fit.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace toolkit {

QMessageBox *showAlert(QWidget *parent, const QString &title, const QString &message,
                       const QString &cancelTitle, const QString &otherTitle,
                       const std::function<void(QMessageBox *, int)> &onClick) {
    auto *box = new QMessageBox(parent);
    box->setObjectName("alert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->setText(QStringLiteral("<html><b>%1</b></html>").arg(title.toHtmlEscaped()));
    // Texts from the service are shown as they come: plain text, never read as markup, every
    // blank, tab and line break kept (receipts align their columns with blanks).
    box->setInformativeText(message);
    if (auto *informative = box->findChild<QLabel *>("qt_msgbox_informativelabel"))
        informative->setTextFormat(Qt::PlainText);
    box->setProperty("alertTitle", title);
    box->setProperty("alertMessage", message);
    box->setWindowModality(Qt::NonModal);
    QPushButton *cancel = box->addButton(cancelTitle, QMessageBox::RejectRole);
    QPushButton *other = nullptr;
    if (!otherTitle.isNull())
        other = box->addButton(otherTitle, QMessageBox::AcceptRole);
    box->setDefaultButton(other ? other : cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [box, cancel, other, onClick](QAbstractButton *clicked) {
                         if (!onClick)
                             return;
                         if (clicked == cancel)
                             onClick(box, 0);
                         else if (clicked == other)
                             onClick(box, 1);
                     });
    fitAlertToScreen(box);
    box->open();
    // Read as it reads: the message before the button beneath it (Qt makes the message's
    // label after the buttons); and the focus on the alert's button, for the keyboard.
    // A long message lies in a scroll area of its own: that is what goes before the buttons.
    auto *informative = box->findChild<QLabel *>("qt_msgbox_informativelabel");
    auto *buttons = box->findChild<QWidget *>("qt_msgbox_buttonbox");
    QWidget *shown = informative;
    while (shown && shown->parentWidget() && shown->parentWidget() != box)
        shown = shown->parentWidget();
    if (shown && buttons && buttons->parentWidget() == box)
        shown->stackUnder(buttons);
    box->activateWindow();
    box->defaultButton()->setFocus(Qt::OtherFocusReason);
    // Closed, it gives the keyboard back to the screen, whose focus is where it was left.
    QObject::connect(box, &QDialog::finished, parent, [screen = QPointer<QWidget>(parent)] {
        if (screen)
            screen->window()->activateWindow();
    });
    return box;
}

} // namespace toolkit
