// A view field renewed: the view it named before goes once it is hidden, never earlier.

#include "toolkit/toolkit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

void deferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Renewal, TheFormerViewGoesOnceHidden) {
    struct Case {
        const char *name;
        bool hiddenBefore;     // hidden when the field is renewed
        bool hiddenAfterwards; // hidden later on
        bool parentHidden;     // off screen through its parent only
        bool released;
    } cases[] = {
        {"hidden", true, false, false, true},
        {"still shown", false, false, false, false},
        {"shown, hidden later", false, true, false, true},
        {"off screen with its parent, hidden later", false, true, true, true},
        {"off screen with its parent only", false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget root;
        auto *panel = new QWidget(&root);
        root.show();
        QWidget *field = toolkit::addLabel(panel, QRect(0, 0, 10, 10), "旧");
        QPointer<QWidget> former(field);
        if (c.hiddenBefore)
            field->hide();
        if (c.parentHidden)
            panel->hide();
        QWidget *fresh = toolkit::addLabel(panel, QRect(0, 0, 10, 10), "新");
        EXPECT_EQ(toolkit::renew(field, fresh), fresh);
        EXPECT_EQ(field, fresh);
        EXPECT_FALSE(former.isNull()); // never within the call: its caller may still use it
        if (c.hiddenAfterwards)
            former->hide();
        deferredDeletes();
        EXPECT_EQ(former.isNull(), c.released);
        EXPECT_FALSE(fresh->isHidden());
    }
}

TEST(Renewal, NothingGoesForAnAbsentOrTheSameView) {
    QWidget root;
    QWidget *field = nullptr;
    auto *first = new QWidget(&root);
    QPointer<QWidget> same(first);
    EXPECT_EQ(toolkit::renew(field, first), first);
    first->hide();
    toolkit::renew(field, first);
    deferredDeletes();
    EXPECT_FALSE(same.isNull());
}

} // namespace
