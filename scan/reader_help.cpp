/*
 * Builds a white page with a title, a scrolling block of instructions and a back button.
 * Everything is set up in the constructor; afterwards the page only hides itself and emits
 * closed() when the button is clicked, leaving what happens next to the receiver.
 */
#include "scan/reader_help.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ReaderHelp::ReaderHelp(QWidget *parent) : QWidget(parent) {
    setAutoFillBackground(true);
    // Both colours are set together so the text stays readable under a dark desktop theme; the
    // background fill keeps what lies beneath the page from showing through.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    auto *title = new QLabel(tr("怎样扫码"), this);
    QFont big = title->font();
    big.setPointSize(16);
    big.setBold(true);
    title->setFont(big);

    auto *text = new QLabel(this);
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setText(tr("把券上的条码或二维码对准摄像头，读到后会自动填入券号。\n\n"
                     "1. 放平：券码平放，正对摄像头，不要弯折或斜着拿。\n\n"
                     "2. 放满：靠近些，让券码占满画面的大半，四边都露出来。\n\n"
                     "3. 拿稳：手和券码都别动，稍等一两秒。\n\n"
                     "4. 光线好：在亮处扫，避开反光和阴影；扫手机屏幕上的码，"
                     "请顾客把屏幕调亮。\n\n"
                     "实在读不出来，点“取消”，直接输入券号。"));
    QFont body = text->font();
    body.setPointSize(11);
    text->setFont(body);
    // A small screen or a large font must not cut the text off: it scrolls instead.
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(text);
    // The label follows the viewport's width, so its word wrap fits the lines to the page and only
    // vertical scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab reaches the text, which the arrows scroll: read by its title, then the text.
    scroll->setFocusPolicy(Qt::TabFocus);
    scroll->setAccessibleName(title->text());
    scroll->setAccessibleDescription(text->text());

    auto *back = new QPushButton(tr("返回扫码"), this);
    back->setObjectName(QStringLiteral("helpBack"));
    connect(back, &QPushButton::clicked, this, [this] {
        // Hidden first, so a receiver of closed() already finds the page gone.
        hide();
        emit closed();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(scroll, 1);
    layout->addWidget(back);
}
