#include "toolkit/alert_fit.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace toolkit {

namespace {

// The height the whole alert may take: the screen's, and the window's beneath it.
int roomFor(const QMessageBox *box) {
    int room = box->screen() ? box->screen()->availableGeometry().height() : 480;
    if (const QWidget *parent = box->parentWidget())
        room = std::min(room, parent->window()->height());
    return room;
}

} // namespace

void fitAlertToScreen(QMessageBox *box) {
    auto *message = box->findChild<QLabel *>("qt_msgbox_informativelabel");
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!message || !grid)
        return;
    const int index = grid->indexOf(message);
    if (index < 0)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(message);

    auto *scroll = new QScrollArea(box);
    scroll->setObjectName("alert_message_scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(message);
    scroll->viewport()->setAutoFillBackground(false);
    message->setAutoFillBackground(false);
    grid->addWidget(scroll, row, column, rows, columns);

    // What the title, the buttons and the margins take, measured with the message out of the
    // layout: the rest is the message's room.
    scroll->setMaximumHeight(0);
    grid->activate();
    const int fixedPart = grid->totalSizeHint().height();
    const int messageRoom =
        std::max(roomFor(box) - fixedPart - 16, 3 * message->fontMetrics().height());
    scroll->setMaximumHeight(messageRoom);
}

} // namespace toolkit
