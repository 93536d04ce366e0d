#pragma once

// The root view that holds every screen's elements.
//
// Tab and Backtab move the focus over what is on screen in reading order (rows from top to
// bottom, left to right), whatever order the elements were made in: screens make their
// elements anew at each opening. A view that covers the whole screen (the camera reader)
// keeps the focus among its own elements and those in front of it.
//
// The element Tab moves the focus to is outlined (FocusRing).
//
// Assistive technology reads its children without the decorative pictures, and with the
// widgets laid over the rows of an item view (the loading panel over the records).

#include <QList>
#include <QPointer>
#include <QWidget>

class FocusRing;

// `widgets` in the order a reader's eye takes over `root`, whatever order they were made in.
QList<QWidget *> inReadingOrder(const QWidget *root, const QList<QWidget *> &widgets);

class RootView final : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget *window);

    // The widgets assistive technology reads as this view's children, in the order made.
    QList<QWidget *> accessibleChildren() const;
    // The elements Tab visits now, in reading order.
    QList<QWidget *> tabStops() const;
    // Outlines `w`, which the focus was moved to, once Tab has been used at all: a clerk
    // who only taps sees no outline.
    void outlineIfKeyboardUsed(QWidget *w);

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QWidget *> tabCandidates() const;
    QPointer<FocusRing> ring; // made at the first Tab
};
