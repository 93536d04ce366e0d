#include "toolkit/root_view.h"

#include "toolkit/accessibility.h"
#include "toolkit/focus_ring.h"
#include "toolkit/reading_order.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QKeyEvent>

#include <vector>

RootView::RootView(QWidget *window) : QWidget(window) {
    toolkit::installAccessibility();
    toolkit::refreshAccessible(this);
    // With nothing focused, keys go to the window itself.
    if (window)
        window->installEventFilter(this);
}

QList<QWidget *> RootView::accessibleChildren() const {
    QList<QWidget *> result;
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || toolkit::isDecorative(w))
            continue;
        result << w;
        if (auto *items = qobject_cast<QAbstractItemView *>(w))
            for (QObject *over : items->viewport()->children()) {
                auto *overWidget = qobject_cast<QWidget *>(over);
                if (overWidget && toolkit::liesOverItemView(overWidget))
                    result << overWidget;
            }
    }
    return result;
}

namespace {
bool takesTab(const QWidget *w) {
    return !w->isWindow() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// Whether an opaque element made later within `layer` lies over all of `w` (the reader's
// help page over its camera panel): what it covers cannot be seen, so Tab does not go there.
bool covered(const QWidget *w, const QWidget *layer) {
    for (const QWidget *a = w; a && a != layer; a = a->parentWidget()) {
        const QWidget *parent = a->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(a)) + 1; i < siblings.size();
             ++i) {
            const auto *over = qobject_cast<const QWidget *>(siblings[i]);
            if (over && !over->isWindow() && over->isVisible() && over->autoFillBackground() &&
                over->geometry().contains(a->geometry()))
                return true;
        }
    }
    return false;
}
} // namespace

QList<QWidget *> RootView::tabCandidates() const {
    // What lies in front of the topmost view covering the whole screen, that view included;
    // a view moved off the screen (a reader sliding in or out) is not on it.
    QList<QWidget *> layers;
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow() || !w->isVisible() || !w->geometry().intersects(rect()))
            continue;
        if (w->geometry().contains(rect()))
            layers.clear();
        layers << w;
    }
    const auto onScreen = [this](const QWidget *w) {
        return QRect(w->mapTo(this, QPoint(0, 0)), w->size()).intersects(rect());
    };
    QList<QWidget *> result;
    for (QWidget *layer : std::as_const(layers)) {
        if (takesTab(layer))
            result << layer;
        for (QWidget *w : layer->findChildren<QWidget *>())
            if (takesTab(w) && onScreen(w) && !covered(w, layer))
                result << w;
    }
    // A dialog laid over a screen as one of its elements (the reader's file dialog) keeps
    // the focus among its own controls, not those it covers.
    for (QDialog *dialog : findChildren<QDialog *>()) {
        if (dialog->isWindow() || !dialog->isVisible())
            continue;
        QList<QWidget *> inside;
        for (QWidget *w : std::as_const(result))
            if (dialog->isAncestorOf(w))
                inside << w;
        if (!inside.isEmpty())
            return inside;
    }
    return result;
}

QList<QWidget *> inReadingOrder(const QWidget *root, const QList<QWidget *> &widgets) {
    std::vector<QRect> frames;
    frames.reserve(widgets.size());
    for (QWidget *w : widgets)
        frames.push_back(QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
    QList<QWidget *> result;
    for (int i : readingOrder(frames))
        result << widgets[i];
    return result;
}

QList<QWidget *> RootView::tabStops() const {
    return inReadingOrder(this, tabCandidates());
}

bool RootView::focusNextPrevChild(bool next) {
    QWidget *current = window()->focusWidget();
    if (current && isAncestorOf(current) && !current->isVisible()) {
        // The focused element went with the screen it was on: the focus goes too, rather
        // than landing on whatever the next screen shows first.
        current->clearFocus();
        return true;
    }
    QList<QWidget *> stops = tabCandidates();
    const bool placed = current && isAncestorOf(current);
    if (placed && !stops.contains(current))
        stops << current; // a button just disabled: the next one after it
    stops = inReadingOrder(this, stops);
    if (stops.isEmpty() || (stops.size() == 1 && stops.front() == current))
        return true;
    const int n = static_cast<int>(stops.size());
    int i = placed ? static_cast<int>(stops.indexOf(current)) : (next ? n - 1 : 0);
    i = (i + (next ? 1 : n - 1)) % n;
    stops[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (window()->focusWidget() == stops[i]) {
        if (!ring)
            ring = new FocusRing(this);
        ring->surround(stops[i]);
    }
    return true;
}

void RootView::outlineIfKeyboardUsed(QWidget *w) {
    if (ring && isAncestorOf(w))
        ring->surround(w);
}

bool RootView::eventFilter(QObject *watched, QEvent *event) {
    if (watched != parentWidget() || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (key->key() != Qt::Key_Tab && !backtab)
        return false;
    QWidget *focused = window()->focusWidget();
    if (focused && isAncestorOf(focused) && focused->isVisible())
        return false; // it reaches this view's own handling
    return focusNextPrevChild(!backtab);
}
