#pragma once

class QMessageBox;

namespace toolkit {

// Keeps an alert within the screen (and the terminal's window, when it has one): a message
// taller than the room left beside the title and the buttons scrolls inside the alert, so
// that its buttons always stay on the screen and can be tapped.
void fitAlertToScreen(QMessageBox *box);

} // namespace toolkit
