#pragma once

// The few toolkit operations the screens rely on, in layout points of the root view.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace toolkit {

// Colours the screens name.
QColor white();
QColor black();
QColor clear();
QColor lightGrey();
QColor red();
QColor green();

QLabel *addLabel(QWidget *parent, const QRect &frame, const QString &text = QString());
QLineEdit *addTextField(QWidget *parent, const QRect &frame);
QPushButton *addRoundedRectButton(QWidget *parent, const QRect &frame, const QString &title);
// A picture by resource name; it takes no taps, so a tap reaches the button beneath.
QLabel *addImageView(QWidget *parent, const QRect &frame, const QString &name);
// A grouped table used as a plain panel.
QFrame *addPanel(QWidget *parent, const QRect &frame);

void setImage(QLabel *imageView, const QString &name);
QPixmap picture(const QString &name);

void setTextColor(QWidget *w, const QColor &c);
void setBackground(QWidget *w, const QColor &c);
void setSystemFont(QWidget *w, int points);
void setLines(QLabel *label, int lines);
void setAlpha(QWidget *w, qreal alpha);

// A view field names the newest view made for it: `renew` points `field` at `fresh`, and the
// view it named before, which is never shown again, is released (deleted later) once it is
// hidden: at once when it already is, else when it is hidden. Nothing else may keep a plain
// pointer to a view that is renewed.
void retire(QWidget *old);
template <class W> W *renew(W *&field, W *fresh) {
    if (field != fresh)
        retire(field);
    field = fresh;
    return fresh;
}

// Operations on an absent view do nothing.
void hide(QWidget *w);
void show(QWidget *w);
void setEnabled(QWidget *w, bool enabled);
void raise(QWidget *w);

} // namespace toolkit
