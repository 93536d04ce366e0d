#pragma once

// Work that can wait until a screen is on show.

#include <QObject>
#include <QWidget>

#include <functional>

namespace toolkit {

// Runs `then` on the thread of `context` once `widget` has first been drawn, queued after that
// paint, so that what it does (and loads) comes after the screen is seen. Nothing runs when
// the widget or the context goes first.
void afterFirstPaint(QWidget *widget, QObject *context, std::function<void()> then);

} // namespace toolkit
