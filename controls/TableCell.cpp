#include "controls/TableCell.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace {

TableCell::Label label(const QRect &frame, int points, int role) {
    QFont font = QApplication::font();
    font.setPixelSize(points); // layout points are the window's logical pixels
    return {frame, font, QFontMetrics(font), role};
}

// No label is wider than the screen: a few hundred characters are more than it can show,
// and laying out kilobytes of text for every painted row would stall scrolling.
constexpr qsizetype kLongestShown = 256;

// How far past its frame the ink of a label's text may reach.
constexpr int kInkReach = 4;

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
           c == QChar(0x0085) || c == u'\v' || c == u'\f';
}

} // namespace

TableCell::TableCell(QObject *parent) : QStyledItemDelegate(parent) {
    cellView = QRect(0, 0, kBandWidth, kRowHeight);
    cellColour = QColor(240, 239, 237);
    layoutSubViews();
}

void TableCell::layoutSubViews() {
    lable_time = label(QRect(1, 1, 71, 30), 11, TimeRole);
    lable_num = label(QRect(73, 1, 70, 30), 12, VoucherNoRole);
    lable_title = label(QRect(174, 1, 70, 30), 12, TitleRole);
    lable_on = label(QRect(250, 1, 70, 30), 12, NumberRole);
}

QString TableCell::firstLine(const QString &text) {
    qsizetype end = std::min(text.size(), kLongestShown);
    for (qsizetype i = 0; i < end; ++i)
        if (isLineBreak(text[i])) {
            end = i;
            break;
        }
    if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate())
        --end; // never split a character in two
    if (end == text.size())
        return text;
    return text.left(end) + QChar(0x2026);
}

QString TableCell::oneLine(const QString &text, const QFontMetrics &metrics, int width) {
    return metrics.elidedText(firstLine(text), Qt::ElideRight, width);
}

int TableCell::columnWidth(int column) {
    if (column < 0 || column >= kColumns)
        return 0;
    const int right = column + 1 < kColumns ? kColumnLeft[column + 1] : kBandWidth;
    return right - kColumnLeft[column];
}

void TableCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index) const {
    // The row's band starts where this cell's column starts on it.
    const int column = std::clamp(index.column(), 0, kColumns - 1);
    const QPoint origin = option.rect.topLeft() - QPoint(kColumnLeft[column], 0);
    const QRect band = cellView.translated(origin) & option.rect;
    if (band.isEmpty())
        return;
    painter->save();
    painter->setClipRect(band, Qt::IntersectClip);
    painter->fillRect(band, cellColour);
    painter->setPen(Qt::black);
    for (const Label *l : {&lable_time, &lable_num, &lable_title, &lable_on}) {
        const QRect frame = l->frame.translated(origin);
        // A label's smoothed edges reach a point or two past its frame, also into the next
        // column: a cell draws its neighbours' labels too where they may reach it.
        if (!frame.adjusted(-kInkReach, 0, kInkReach, 0).intersects(band))
            continue;
        const QString text = index.data(l->role).toString();
        if (text.isEmpty())
            continue;
        painter->setFont(l->font);
        painter->drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          oneLine(text, l->metrics, l->frame.width()));
    }
    painter->restore();
}

QSize TableCell::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    return {columnWidth(index.column()), cellView.height()};
}
