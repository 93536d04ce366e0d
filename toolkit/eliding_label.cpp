/*
 * Cuts a plain text too long for its label as it is painted, leaving text() whole. paintEvent
 * calls shownText only when the text, font, size or wrapping differs from what shown_ was worked
 * out from. If the result equals the text, QLabel paints it; otherwise the new string is drawn
 * directly.
 */
#include "toolkit/eliding_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

QString ElidingLabel::shownText(const QString &text, const QFont &font, const QSize &size,
                                bool wrap) {
    const QFontMetrics metrics(font);
    if (!wrap)
        return metrics.elidedText(text, Qt::ElideRight, size.width());
    // A label lower than one line still gets one; 50 pixels at a spacing of 20 give two lines.
    const int lines = std::max(1, size.height() / metrics.lineSpacing());
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(size.width());
        // The last line takes all the text left, not just what wraps here, so the ellipsis appears
        // only when that rest is too wide.
        if (i == lines - 1) {
            shown << metrics.elidedText(text.mid(line.textStart()).replace('\n', ' '),
                                        Qt::ElideRight, size.width());
        } else {
            // Only the blanks and the break where the line wraps go: leading blanks are text.
            QString piece = text.mid(line.textStart(), line.textLength());
            // A break left at the end would add to the one join puts in and leave an empty line.
            while (!piece.isEmpty() && piece.back().isSpace())
                piece.chop(1);
            shown << piece;
        }
    }
    layout.endLayout();
    return shown.join('\n');
}

void ElidingLabel::paintEvent(QPaintEvent *event) {
    const QRect area = contentsRect();
    Shown &last = shown_;
    if (last.text != text() || last.size != area.size() || last.wrap != wordWrap() ||
        last.font != font()) {
        last = {text(), font(), area.size(), wordWrap(), {}};
        last.shown = shownText(last.text, last.font, last.size, last.wrap);
    }
    const QString &shown = last.shown;
    if (textFormat() != Qt::PlainText || shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // No wrap flag goes with the alignment, so lines break only where shownText broke them.
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

void ElidingLabel::focusInEvent(QFocusEvent *event) {
    constexpr Qt::TextInteractionFlags selecting =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if (textFormat() == Qt::PlainText && !(textInteractionFlags() & selecting)) {
        // Past QLabel's, which makes the document.
        QFrame::focusInEvent(event); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    QLabel::focusInEvent(event);
}
