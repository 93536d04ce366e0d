/*
 * Draws an outline over the focused widget and keeps it in place. surround picks the target and
 * watches its events, follow matches the ring to its position and size, and the application's
 * focus changes clear the target or bring it back after a visit to another window.
 */
#include "toolkit/focus_ring.h"

#include "toolkit/accessibility.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace {
const QColor kRing(60, 120, 230); // the pressed buttons' blue, opaque: 4.2:1 on white
constexpr qreal kWidth = 2;
constexpr qreal kRadius = 8; // as the rounded buttons
} // namespace

FocusRing::FocusRing(QWidget *root) : QWidget(root) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    toolkit::setDecorative(this);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Back from an alert's window, the focus returns to the element it left: so does
        // the outline.
        if (now && now == away_ && now->isVisible()) {
            away_ = nullptr;
            surround(now);
            return;
        }
        if (now == target_)
            return;
        // Reads target_ before surround clears it. Only a move to another window is remembered; a
        // move inside this one, or focus lost altogether, leaves nothing to return to.
        away_ = now && now->window() != window() ? target_ : nullptr;
        surround(nullptr);
    });
}

void FocusRing::surround(QWidget *target) {
    if (target_ && target_ != target)
        target_->removeEventFilter(this);
    target_ = target;
    if (!target) {
        hide();
        return;
    }
    target->installEventFilter(this);
    follow();
}

void FocusRing::follow() {
    // A hidden target stays in target_, so its Show event can bring the outline back.
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    setGeometry(QRect(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size()));
    show();
    raise(); // over the picture that lies over the button
    update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event) {
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
    }
    return false;
}

void FocusRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kRing, kWidth));
    p.setBrush(Qt::NoBrush);
    // The pen straddles its path, so an inset of half its width keeps the whole stroke inside: an
    // 80 by 35 ring draws a 78 by 33 path.
    const qreal inset = kWidth / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
}
