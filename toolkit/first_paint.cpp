/*
 * Runs a callback once after a widget's first paint, through an event filter that the widget owns
 * and that removes itself when done.
 */
#include "toolkit/first_paint.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>

namespace toolkit {

namespace {

// Watches the widget it belongs to for its first paint, then goes.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget *widget, QObject *context, std::function<void()> then)
        : QObject(widget), context_(context), then_(std::move(then)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            // The filter sees the paint event before the widget draws, so the call is queued, not
            // made here; the queue also drops it if the context dies before its turn.
            if (context_)
                QMetaObject::invokeMethod(context_, std::move(then_), Qt::QueuedConnection);
            then_ = nullptr;
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QObject> context_;
    std::function<void()> then_;
};

} // namespace

void afterFirstPaint(QWidget *widget, QObject *context, std::function<void()> then) {
    if (widget && context && then)
        new FirstPaintWatch(widget, context, std::move(then));
}

} // namespace toolkit
