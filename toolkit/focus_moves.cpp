#include "toolkit/focus_moves.h"

#include "toolkit/root_view.h"

#include <QAccessible>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace toolkit {

namespace {

RootView *rootOf(QWidget *w) {
    for (QWidget *p = w; p; p = p->parentWidget())
        if (auto *root = qobject_cast<RootView *>(p))
            return root;
    return nullptr;
}

// Counts the focus moves the screens make, so a busy panel can tell one from Qt's own move
// of the focus off a widget being hidden.
unsigned long placedFocus = 0;

bool takesFocus(const QWidget *w) {
    return w && w->isVisible() && w->isEnabled();
}

void firstControl(QWidget *root) {
    if (auto *r = qobject_cast<RootView *>(root)) {
        const QList<QWidget *> stops = r->tabStops();
        if (!stops.isEmpty())
            giveFocus(stops.front());
    }
}

void tell(QWidget *w, const QString &text) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(w, text);
    QAccessible::updateAccessibility(&announcement);
#else
    Q_UNUSED(text);
    // Without announcements: the named panel raises an alert, and its text takes the focus.
    QAccessibleEvent alert(w, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
#endif
}

// Watches a busy panel: once it is hidden, the focus its text held goes back.
class FocusBack final : public QObject {
public:
    FocusBack(QWidget *panel, QLabel *text, QWidget *before)
        : QObject(panel), text_(text), before_(before) {
        panel->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Hide && !pending_) {
            pending_ = true;
            placedBefore_ = placedFocus;
            // After the hand-over that hid it has shown whatever comes next.
            QTimer::singleShot(0, this, [this] { giveBack(); });
        }
        return false;
    }

private:
    void giveBack() {
        pending_ = false;
        QWidget *panel = static_cast<QWidget *>(parent());
        if (placedFocus != placedBefore_)
            return; // what came next has placed the focus itself
        if (!giveFocus(before_))
            firstControl(rootOf(panel));
    }
    QPointer<QLabel> text_;
    QPointer<QWidget> before_;
    bool pending_ = false;
    unsigned long placedBefore_ = 0;
};

} // namespace

bool giveFocus(QWidget *w) {
    if (!takesFocus(w))
        return false;
    ++placedFocus;
    w->setFocus(Qt::OtherFocusReason);
    if (RootView *root = rootOf(w))
        root->outlineIfKeyboardUsed(w);
    return w->hasFocus() || w->window()->focusWidget() == w;
}

void announceScreen(QWidget *root, const QString &name, QWidget *first) {
    root->setAccessibleName(name); // Qt raises the name change
    if (first) {
        if (!giveFocus(first))
            firstControl(root);
        return;
    }
    QWidget *now = root->window()->focusWidget();
    if (!now || !now->isVisible())
        firstControl(root);
}

void announceBusy(QWidget *panel, QLabel *text) {
    if (!panel || !text)
        return;
    panel->setAccessibleName(text->text());
    QWidget *before = panel->window()->focusWidget();
    new FocusBack(panel, text, before == text ? nullptr : before);
    tell(panel, text->text());
    if (panel->isVisible() && text->isVisible())
        text->setFocus(Qt::OtherFocusReason);
}

} // namespace toolkit
