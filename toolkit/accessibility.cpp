#include "toolkit/accessibility.h"

#include "toolkit/root_view.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QPushButton>

#include <vector>

namespace toolkit {

namespace {

const char *const kDecorative = "decorative";

// The root view reads its children as RootView gives them.
class RootViewAccessible final : public QAccessibleWidget {
public:
    explicit RootViewAccessible(RootView *root) : QAccessibleWidget(root, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(children().size()); }
    QAccessibleInterface *child(int index) const override {
        const QList<QWidget *> all = children();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all[index])
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child
                   ? static_cast<int>(children().indexOf(qobject_cast<QWidget *>(child->object())))
                   : -1;
    }

private:
    QList<QWidget *> children() const {
        return inReadingOrder(widget(), static_cast<RootView *>(widget())->accessibleChildren());
    }
};

// A push button whose every action does what a tap does: a click, at once, with its signal,
// so a mode button that is checkable switches the mode and fetches as a tap would (Qt's own
// toggles the state without a click, and presses only after a delay).
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QPushButton *b)
        : QAccessibleWidget(b, b->isCheckable() ? QAccessible::CheckBox : QAccessible::Button) {}

    QAccessible::Role role() const override {
        return button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = button()->text().remove(QLatin1Char('&')); // a mnemonic is not read
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.defaultButton = button()->isDefault();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names{QAccessibleActionInterface::pressAction()};
        if (button()->isCheckable())
            names << QAccessibleActionInterface::toggleAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override {
        if (action != QAccessibleActionInterface::pressAction() &&
            action != QAccessibleActionInterface::toggleAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // A hidden or disabled button ignores a tap, and so its actions.
        if (button()->isVisible() && button()->isEnabled())
            button()->click();
    }
    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == QAccessibleActionInterface::pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
};

// A decorative picture, asked for directly: nothing to read, and no children of its own.
class DecorativeAccessible final : public QAccessibleWidget {
public:
    explicit DecorativeAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return QString(); }
};

RootView *rootViewAbove(const QWidget *w) {
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *root = qobject_cast<RootView *>(p))
            return root;
    return nullptr;
}

// A panel over the rows of an item view, read as a child of the root view.
class OverItemViewAccessible final : public QAccessibleWidget {
public:
    explicit OverItemViewAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Border) {}
    QAccessibleInterface *parent() const override {
        if (RootView *root = rootViewAbove(widget()))
            return QAccessible::queryAccessibleInterface(root);
        return QAccessibleWidget::parent();
    }
};

QAccessibleInterface *terminalInterface(const QString &, QObject *object) {
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (auto *root = qobject_cast<RootView *>(w))
        return new RootViewAccessible(root);
    if (isDecorative(w))
        return new DecorativeAccessible(w);
    if (auto *button = qobject_cast<QPushButton *>(w))
        return new ButtonAccessible(button);
    if (liesOverItemView(w) && rootViewAbove(w))
        return new OverItemViewAccessible(w);
    return nullptr;
}

} // namespace

void setDecorative(QWidget *w) {
    w->setProperty(kDecorative, true);
    refreshAccessible(w);
}

bool isDecorative(const QWidget *w) {
    return w->property(kDecorative).toBool();
}

bool liesOverItemView(const QWidget *w) {
    const QWidget *viewport = w->parentWidget();
    if (!viewport || w->isWindow())
        return false;
    const auto *items = qobject_cast<const QAbstractItemView *>(viewport->parentWidget());
    return items && items->viewport() == viewport;
}

void installAccessibility() {
    QAccessible::installFactory(terminalInterface); // a factory installed before is kept once
}

void refreshAccessible(QObject *object) {
    // An interface may have been made already, by assistive technology or by Qt telling of
    // the object being shown: dropped, the next request makes the right one.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace toolkit
