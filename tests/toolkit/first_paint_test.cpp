// Work held back until a screen is first drawn.

#include "toolkit/first_paint.h"

#include <QEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts paint events through an event filter, so the tests can tell whether held-back work ran
// before or after its widget was drawn. The filter returns false, which lets the widget go on
// painting as usual.
class PaintCount final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(FirstPaint, RunsOnceAfterTheFirstPaintAndNeverForAWidgetThatWentFirst) {
    QWidget context;
    int runs = 0;
    {
        QWidget shown;
        shown.resize(50, 50);
        PaintCount count;
        shown.installEventFilter(&count);
        int paintsWhenRun = -1;
        toolkit::afterFirstPaint(&shown, &context, [&] {
            ++runs;
            paintsWhenRun = count.paints;
        });
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 0); // hidden: never drawn
        shown.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }));
        // The callback copied the paint count when it ran: 0 would mean it came before any
        // painting.
        EXPECT_GE(paintsWhenRun, 1);
        shown.repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);
    }
    {
        auto gone = std::make_unique<QWidget>();
        toolkit::afterFirstPaint(gone.get(), &context, [&] { ++runs; });
        gone->show();
        // Both blocks share `runs`, so it must still be 1 after the wait.
        gone.reset(); // before it is drawn
        QTest::qWait(50);
        EXPECT_EQ(runs, 1);
    }
}

} // namespace
