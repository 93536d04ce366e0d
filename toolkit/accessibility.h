#pragma once

// What assistive technology reads of the screens, beyond what Qt gives each widget.

#include <QAccessible>
#include <QWidget>

namespace toolkit {

// A picture that only decorates (a button's face, a background): it is left out of what
// assistive technology reads; the button beneath carries the name.
void setDecorative(QWidget *w);
bool isDecorative(const QWidget *w);

// Installs the terminal's accessible interfaces (once; later calls do nothing).
void installAccessibility();

// Drops the interface cached for `object`, if Qt made one while the object was still being
// built (with assistive technology running, Qt asks for it during construction, when the
// object does not yet know its own class); the next request makes the right one.
void refreshAccessible(QObject *object);

// A widget laid over the rows of an item view: the view reads only its cells, so such a
// widget is read as a child of the root view instead.
bool liesOverItemView(const QWidget *w);

} // namespace toolkit
