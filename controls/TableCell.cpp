#include "controls/TableCell.h"

#include <QApplication>
#include <QPainter>

namespace {

TableCell::Label label(const QRect &frame, int points, int role) {
    QFont font = QApplication::font();
    font.setPixelSize(points); // layout points are the window's logical pixels
    return {frame, font, QFontMetrics(font), role};
}

// No label is wider than the screen: a few hundred characters are more than it can show,
// and laying out kilobytes of text for every painted row would stall scrolling.
constexpr qsizetype kLongestShown = 256;

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x0085) || c == u'\v' || c == u'\f';
}

} // namespace

TableCell::TableCell(QObject *parent) : QStyledItemDelegate(parent) {
    cellView = QRect(0, 0, 320, kRowHeight);
    cellColour = QColor(240, 239, 237);
    layoutSubViews();
}

void TableCell::layoutSubViews() {
    lable_time = label(QRect(1, 1, 71, 30), 11, TimeRole);
    lable_num = label(QRect(73, 1, 70, 30), 12, VoucherNoRole);
    lable_title = label(QRect(174, 1, 70, 30), 12, TitleRole);
    lable_on = label(QRect(250, 1, 70, 30), 12, NumberRole);
}

QString TableCell::oneLine(const QString &text, const QFontMetrics &metrics, int width) {
    qsizetype end = std::min(text.size(), kLongestShown);
    for (qsizetype i = 0; i < end; ++i)
        if (isLineBreak(text[i])) {
            end = i;
            break;
        }
    if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate())
        --end; // never split a character in two
    if (end == text.size())
        return metrics.elidedText(text, Qt::ElideRight, width);
    return metrics.elidedText(text.left(end) + QChar(0x2026), Qt::ElideRight, width);
}

void TableCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const {
    const QPoint origin = option.rect.topLeft();
    const QRect band = cellView.translated(origin);
    painter->save();
    painter->setClipRect(band, Qt::IntersectClip);
    painter->fillRect(band, cellColour);
    painter->setPen(Qt::black);
    for (const Label *l : {&lable_time, &lable_num, &lable_title, &lable_on}) {
        const QString text = index.data(l->role).toString();
        if (text.isEmpty())
            continue;
        painter->setFont(l->font);
        painter->drawText(l->frame.translated(origin),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          oneLine(text, l->metrics, l->frame.width()));
    }
    painter->restore();
}

QSize TableCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    return cellView.size();
}
