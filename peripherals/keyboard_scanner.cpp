#include "peripherals/keyboard_scanner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace peripherals {

namespace {

KeyKind kindOf(const QKeyEvent &key) {
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyKind::Enter;
    case Qt::Key_Tab:
        return KeyKind::Tab;
    default:
        break;
    }
    // Some scanners end a code with a line feed (Ctrl+J) or send the suffix only as text.
    const QString text = key.text();
    if (text == QLatin1String("\r") || text == QLatin1String("\n"))
        return KeyKind::Enter;
    if (text == QLatin1String("\t"))
        return KeyKind::Tab;
    // Control characters (Backspace, Escape) are keys, not text.
    if (!text.isEmpty() && text.at(0).isPrint())
        return KeyKind::Character;
    return KeyKind::Other;
}

std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

KeyboardScanner::KeyboardScanner(ScanBurstSettings settings, Accepts accepts, QObject *parent,
                                 Clock clock)
    : QObject(parent), detector_(settings), accepts_(std::move(accepts)),
      clock_(clock ? std::move(clock) : Clock(steadyNow)) {
    qApp->installEventFilter(this);
}

KeyboardScanner::~KeyboardScanner() {
    qApp->removeEventFilter(this);
}

bool KeyboardScanner::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    // A key event travels up from the widget it was sent to through its parents; count it once,
    // where it starts: the window's focus widget, or the window itself (as Qt delivers it, also
    // to a window that is not active, e.g. without a window manager).
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    QWidget *window = widget->window();
    QWidget *first = window->focusWidget() ? window->focusWidget() : window;
    if (widget != first)
        return false;
    if (!accepts_()) {
        detector_.reset();
        return false;
    }
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (key.isAutoRepeat())
        return false;
    const ScanKey scanKey{kindOf(key), key.text().toStdString(), clock_()};
    const ScanVerdict verdict = detector_.press(scanKey);
    if (verdict.startsBurst) {
        pending_.typedInto = qobject_cast<QLineEdit *>(first);
        pending_.textBefore = pending_.typedInto ? pending_.typedInto->text() : QString();
    }
    if (!verdict.code)
        return false;
    KeyboardScan scan = pending_;
    scan.code = QString::fromStdString(*verdict.code);
    pending_ = {};
    // Told after this key's delivery: a scan may close the window the key went to.
    QMetaObject::invokeMethod(
        this, [this, scan] { emit scanned(scan); }, Qt::QueuedConnection);
    return true; // the suffix key ends the scan here; it does not reach the field
}

} // namespace peripherals
