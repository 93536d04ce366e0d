// An alert never outgrows the screen: a long message scrolls inside it, and its button stays on
// the screen where a finger can reach it.

#include "tests/support/terminal_harness.h"
#include "toolkit/alerts.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The whole rectangle must lie inside the available area, which leaves out space taken by panels
// and docks. The corner is mapped to global coordinates first, because a child's own position is
// relative to its parent.
bool onScreen(const QWidget *w) {
    const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
    return w->screen()->availableGeometry().contains(global);
}

TEST(LongAlert, TheMessageScrollsAndTheButtonStaysOnTheScreenAndTaps) {
    QString lines;
    for (int i = 0; i < 2000; ++i)
        lines += QString("第%1行\n").arg(i);
    // Four ways to overflow: one unbroken word with no place to wrap, CJK text that can break
    // between characters, 4000 words of five characters, and 2000 short lines. The lines come to
    // 12890 characters, so left(20000) keeps them all.
    const QString messages[] = {QString(20000, 'x'), QString(20000, u'长'),
                                QString("word ").repeated(4000), lines.left(20000)};
    QWidget window;
    window.resize(320, 480);
    window.show();
    for (const QString &message : messages) {
        SCOPED_TRACE(message.left(8).toStdString());
        // The pointer turns null if closing deletes the box, which the last wait of the loop
        // relies on.
        QPointer<QMessageBox> box = toolkit::showAlert(&window, "提示", message, "确定");
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return box && box->isVisible(); }));
        // Lets pending layout and resize events run, so the sizes measured below are the final
        // ones.
        QApplication::processEvents();
        EXPECT_LE(box->height(), window.height());
        EXPECT_TRUE(onScreen(box)) << box->geometry().y() << "+" << box->height();
        QAbstractButton *ok = box->buttons().front();
        EXPECT_TRUE(onScreen(ok));
        auto *scroll = box->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        // A scroll bar's maximum is 0 when everything fits. The sum accepts scrolling in either
        // direction.
        EXPECT_GT(scroll->verticalScrollBar()->maximum() + scroll->horizontalScrollBar()->maximum(),
                  0);
        EXPECT_EQ(TerminalHarness::message(box), message); // nothing cut off
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(TerminalHarness::waitFor([&] { return !box || !box->isVisible(); }));
    }
}

// A print text of many short lines, as JSON text.
std::string manyLines() {
    // Each piece adds a backslash and an "n", not a real line break, which JSON does not allow
    // inside a string. The service's 3000 escapes become line breaks once decoded.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "行\\n";
    return text;
}

// Through the screen: the longest print text a service can send, after a consumption.
TEST(LongAlert, TheSuccessAlertOfAHugePrintTextCanBeDismissed) {
    ScriptedService service;
    service.answerStartupAndLogin();
    service.answer("/client/getVoucherInfo",
                   ScriptedAnswer::json(R"({"result":1,"data":{"Title":"T","Remaining":5,)"
                                        R"("Remark":"","DefaultConsumeNumber":1}})"));
    service.answer(
        "/client/setVoucherConsume",
        ScriptedAnswer::json(R"({"result":1,"data":{"PrintText":")" + manyLines() + "\"}}"));
    TerminalHarness t(service);
    t.start();
    ASSERT_TRUE(t.login());
    TerminalHarness::tap(t.c->Yan_btn);
    // The camera reader opens over the verification screen and has to be cancelled before the
    // voucher field can be used.
    for (QPushButton *b : t.c->view->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "取消")
            TerminalHarness::tap(b);
    t.c->ID_Text->setText("V1");
    // Yan_Btn is the verification screen's button; Yan_btn, tapped above, is the menu's. They
    // differ only in case.
    TerminalHarness::tap(t.c->Yan_Btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->login_btn->isVisible(); }));
    // By now login_btn is the button of the consumption dialog, so this tap sends the consumption
    // and not a login.
    TerminalHarness::tap(t.c->login_btn);
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.lastAlert() != nullptr; }));
    QPointer<QMessageBox> alert = t.lastAlert();
    ASSERT_TRUE(TerminalHarness::waitFor([&] { return alert && alert->isVisible(); }));
    QApplication::processEvents();
    QAbstractButton *ok = alert->buttons().front();
    EXPECT_TRUE(onScreen(ok));
    EXPECT_LE(alert->height(), t.c->view->window()->height());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(TerminalHarness::waitFor([&] { return !alert || !alert->isVisible(); }));
}

} // namespace
