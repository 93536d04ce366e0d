/*
 * A tap or Space ends in clicked(), which flips the state through setChecked() and then calls the
 * delegate's slot. The tick, its picture and the event for assistive technology are all handled in
 * setChecked(), which keeps the three in step. Caption, code and value arrive separately through
 * setValue() and have no effect on the tick. The picture and caption are child widgets, and the
 * caption lets mouse events through to the box.
 */
#include "controls/UICheckBox.h"

#include "controls/UICheckBoxAccessible.h"
#include "toolkit/accessibility.h"
#include "toolkit/toolkit.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>

UICheckBox::UICheckBox(QWidget *parent, const QRect &frame) : QWidget(parent) {
    setGeometry(frame);
    const int h = frame.height();
    icon = toolkit::addImageView(this, QRect(0, 0, h, h), "Check1.png");
    // The state is already 0, so this only puts up the picture and sends no event; icon must exist
    // by now.
    setChecked(0);
    label = toolkit::addLabel(this, QRect(h + 7, 0, frame.width() - h - 10, h));
    toolkit::setTextColor(label, toolkit::white());
    toolkit::setBackground(label, toolkit::clear());
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Reached with Tab, ticked with Space; a tap leaves no focus behind.
    setFocusPolicy(Qt::TabFocus);
    installCheckBoxAccessibility();
    toolkit::refreshAccessible(this);
}

UICheckBox::~UICheckBox() {
    delegate = nullptr;
}

void UICheckBox::setChecked(char flag) {
    if (flag != checked) {
        checked = flag;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // The ticked state shows "UnCheck1.png"; the picture is set even when nothing changed.
    toolkit::setImage(icon, flag ? "UnCheck1.png" : "Check1.png");
    check = checked;
}

void UICheckBox::clicked() {
    setChecked(checked == 0 ? 1 : 0);
    if (!delegate)
        return;
    const QMetaObject *meta = delegate->metaObject();
    const int index = meta->indexOfMethod("checkButtonClicked()");
    // The slot runs before clicked() returns and already sees the new state.
    if (index >= 0)
        meta->method(index).invoke(delegate.data(), Qt::DirectConnection);
}

void UICheckBox::setValue(const QString &value, const QString &code) {
    auto trimmedOfBlanks = [](const QString &s) {
        qsizetype begin = 0, end = s.size();
        while (begin < end && (s[begin] == ' ' || s[begin] == '\t'))
            ++begin;
        while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t'))
            --end;
        return s.mid(begin, end - begin);
    };
    // Blank means spaces and tabs only. A value of " " with an empty code keeps the old caption
    // and code, while an empty value with code "7" is stored and clears the caption.
    if (trimmedOfBlanks(code).isEmpty() && trimmedOfBlanks(value).isEmpty())
        return;
    label->setText(value);
    paramCode = code;
    paramValue = value;
}

void UICheckBox::setLabel(QLabel *newLabel) {
    if (label != newLabel && label)
        label->deleteLater();
    label = newLabel;
}

void UICheckBox::setIcon(QLabel *newIcon) {
    if (icon != newIcon && icon)
        icon->deleteLater();
    icon = newIcon;
}

void UICheckBox::keyPressEvent(QKeyEvent *event) {
    if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (!event->isAutoRepeat())
        spaceDown = true;
    event->accept();
}

void UICheckBox::keyReleaseEvent(QKeyEvent *event) {
    // Like a button: the box toggles when Space is let go.
    if (event->key() != Qt::Key_Space) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (!event->isAutoRepeat() && spaceDown) {
        spaceDown = false;
        clicked();
    }
    event->accept();
}

void UICheckBox::focusOutEvent(QFocusEvent *event) {
    // Otherwise a Space let go after focus has moved away would leave the box armed, and a later
    // stray release would toggle it.
    spaceDown = false;
    QWidget::focusOutEvent(event);
}

void UICheckBox::mousePressEvent(QMouseEvent *event) {
    // Accepting the press makes Qt send the matching release here rather than to the parent.
    event->accept();
}

void UICheckBox::mouseReleaseEvent(QMouseEvent *event) {
    // Touch-up-inside only.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        clicked();
    event->accept();
}
