#pragma once

// Where the focus goes after an action, and what tells a screen reader what changed: the
// focus moves to the natural next control of what is shown, a new screen is named, and a
// busy panel is announced and holds the focus while its action runs.

#include <QLabel>
#include <QString>
#include <QWidget>

namespace toolkit {

// Gives `w` the focus if it is shown and enabled; the outline follows it once the keyboard
// has been used. False when it cannot take it.
bool giveFocus(QWidget *w);

// A screen change: the root view is read by the screen's name, a screen reader is told, and
// the focus goes to `first`. Without `first` the focus stays where it is if that is shown
// (a reader opened over the screen has it), else it goes to the screen's first control.
void announceScreen(QWidget *root, const QString &name, QWidget *first = nullptr);

// A busy panel and its text: the panel is named by the text and announced, and the text holds
// the focus while the panel is shown, so a screen reader speaks it. Once the panel is hidden
// the focus goes back to what had it before (the control that started the action), if that
// still takes it and nothing else took the focus meanwhile; else to the screen's first
// control.
void announceBusy(QWidget *panel, QLabel *text);

} // namespace toolkit
