#pragma once

#include <QLabel>

// A plain-text label that cuts a text too long for it at its end with "…", as the toolkit's
// labels do, instead of clipping it bare: on one line, or on the lines that fit when it wraps.
class ElidingLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn in `size` with `font`: whole when it fits, else cut with "…".
    static QString shownText(const QString &text, const QFont &font, const QSize &size, bool wrap);

protected:
    void paintEvent(QPaintEvent *event) override;
    // A label that takes the focus (a busy panel's text) would otherwise build a whole text
    // document for keyboard selection, which a plain text that nobody selects never uses.
    void focusInEvent(QFocusEvent *event) override;

private:
    // What the last paint showed, and what it was worked out from: a repaint of an unchanged
    // label lays nothing out again.
    struct Shown {
        QString text;
        QFont font;
        QSize size;
        bool wrap = false;
        QString shown;
    };
    Shown shown_;
};
