/*
 * Qt asks the installed factory for an interface when assistive technology needs one, and for a
 * UICheckBox it gets an adapter that holds no state of its own. Name and tick are read from the
 * box at each query, and toggle or press goes back into its clicked(), so both sides share one
 * state.
 */
#include "controls/UICheckBoxAccessible.h"

#include "controls/UICheckBox.h"

#include <QAccessibleWidget>

namespace {

class UICheckBoxAccessible final : public QAccessibleWidget {
public:
    explicit UICheckBoxAccessible(UICheckBox *box)
        : QAccessibleWidget(box, QAccessible::CheckBox) {}

    QString text(QAccessible::Text t) const override {
        // An accessible name set on the widget wins over the caption.
        if (t == QAccessible::Name && box()->accessibleName().isEmpty() && box()->label)
            return box()->label->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = box()->isChecked() != 0;
        return s;
    }
    // Its picture and caption are the box itself, not parts of their own.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::toggleAction(),
                QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString &action) override {
        if (action == QAccessibleActionInterface::toggleAction() ||
            action == QAccessibleActionInterface::pressAction())
            box()->clicked(); // as a tap: the delegate is told too
        else
            QAccessibleWidget::doAction(action);
    }
    // Press has no key listed, though it does the same as toggle.
    QStringList keyBindingsForAction(const QString &action) const override {
        if (action == QAccessibleActionInterface::toggleAction())
            return {QStringLiteral("Space")};
        return {};
    }

private:
    // The cast holds because the constructor takes only a UICheckBox.
    UICheckBox *box() const { return static_cast<UICheckBox *>(widget()); }
};

QAccessibleInterface *checkBoxInterface(const QString &, QObject *object) {
    if (auto *box = qobject_cast<UICheckBox *>(object))
        return new UICheckBoxAccessible(box);
    // Null tells Qt that this factory does not handle the object, so others can be tried.
    return nullptr;
}

} // namespace

void installCheckBoxAccessibility() {
    QAccessible::installFactory(checkBoxInterface); // kept once however often installed
}
