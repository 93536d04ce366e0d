// The camera reader used with the keyboard alone: its controls take the focus in reading
// order from the moment it opens, Space and Return press them, Escape closes it from anywhere
// in it, and its file dialog keeps Tab inside itself.

#include "scan/live_camera_reader.h"
#include "toolkit/root_view.h"

#include <QAccessible>
#include <QApplication>
#include <QCameraDevice>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A reader over a root view, in a window of the terminal's size, with no camera: it shows
// why and offers to read from a picture.
struct ReaderOnScreen {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    RootView *root = nullptr;
    QPointer<CameraReader> reader;

    ReaderOnScreen() {
        window->resize(320, 480);
        root = new RootView(window.get());
        root->setGeometry(0, 0, 320, 480);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto *live = new LiveCameraReader;
        live->setCameraDevice(QCameraDevice()); // none: the reader says why
        reader = live;
        reader->presentOver(root, false);
    }
    QWidget *focused() const { return QApplication::focusWidget(); }
    QString focusedText() const {
        QAccessibleInterface *a =
            focused() ? QAccessible::queryAccessibleInterface(focused()) : nullptr;
        return a ? a->text(QAccessible::Name) : QString();
    }
    QPushButton *button(const QString &text) const {
        for (QPushButton *b : reader->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(focused() ? focused() : window.get(), k, m);
    }
    bool closed() const { return !reader || reader->state() == CameraReader::State::Done; }
};

TEST(ReaderKeyboard, TabVisitsItsControlsInReadingOrderFromTheFirst) {
    struct Case {
        const char *shown;
        std::function<void(ReaderOnScreen &)> open;
        QStringList order; // from the focus the reader gives, Tab after Tab
    };
    const Case cases[] = {
        {"the camera problem", [](ReaderOnScreen &) {}, {"从图片读取", "取消", "帮助"}},
        // The help page covers the problem panel: its picture button is out of reach.
        {"the help page",
         [](ReaderOnScreen &s) { QTest::keyClick(s.button("帮助"), Qt::Key_Space); },
         {"返回扫码", "取消", "帮助", "怎样扫码"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.shown);
        ReaderOnScreen s;
        k.open(s);
        QStringList visited;
        for (int i = 0; i < k.order.size() * 2; ++i) {
            visited << s.focusedText();
            s.key(Qt::Key_Tab);
        }
        EXPECT_EQ(visited, k.order + k.order);
        s.key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(s.focusedText(), k.order.back());
        // The reader itself is never a stop of its own.
        EXPECT_EQ(s.reader->focusPolicy(), Qt::NoFocus);
    }
}

TEST(ReaderKeyboard, SpaceAndReturnPressItsButtons) {
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QTest::toString(k));
        ReaderOnScreen s;
        QTest::keyClick(s.button("帮助"), k);
        ASSERT_NE(s.button("返回扫码"), nullptr) << "the help page opens";
        EXPECT_EQ(s.focusedText(), "返回扫码");
        QTest::keyClick(s.button("返回扫码"), k);
        EXPECT_EQ(s.button("返回扫码"), nullptr);
        EXPECT_EQ(s.focusedText(), "从图片读取"); // back to the reader's first control
        QTest::keyClick(s.button("取消"), k);
        EXPECT_TRUE(s.closed());
    }
}

TEST(ReaderKeyboard, EscapeClosesItFromAnywhereInIt) {
    struct Case {
        const char *from;
        std::function<void(ReaderOnScreen &)> go;
    };
    const Case cases[] = {
        {"its first control", [](ReaderOnScreen &) {}},
        {"取消", [](ReaderOnScreen &s) { s.button("取消")->setFocus(); }},
        {"帮助", [](ReaderOnScreen &s) { s.button("帮助")->setFocus(); }},
        {"the help page", [](ReaderOnScreen &s) { s.button("帮助")->click(); }},
        {"nothing focused", [](ReaderOnScreen &s) { s.focused()->clearFocus(); }},
        {"the file dialog", [](ReaderOnScreen &s) { s.button("从图片读取")->click(); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.from);
        ReaderOnScreen s;
        QSignalSpy dismissed(s.reader.data(), &CameraReader::dismissed);
        k.go(s);
        s.key(Qt::Key_Escape);
        EXPECT_TRUE(s.closed());
        EXPECT_EQ(dismissed.count(), 1);
    }
}

TEST(ReaderKeyboard, TheFileDialogKeepsTabInsideItself) {
    ReaderOnScreen s;
    s.button("从图片读取")->click();
    auto *dialog = s.reader->findChild<QFileDialog *>();
    ASSERT_TRUE(dialog && dialog->isVisible());
    ASSERT_TRUE(s.focused() && dialog->isAncestorOf(s.focused()));
    QList<QWidget *> visited;
    for (int i = 0; i < 20; ++i) {
        s.key(Qt::Key_Tab);
        ASSERT_NE(s.focused(), nullptr) << i;
        EXPECT_TRUE(dialog->isAncestorOf(s.focused()))
            << "Tab " << i + 1 << " left the dialog for " << s.focused()->metaObject()->className();
        EXPECT_TRUE(s.focused()->isVisible());
        if (!visited.contains(s.focused()))
            visited << s.focused();
    }
    EXPECT_GE(visited.size(), 3); // its field, its list and its buttons at least
}

TEST(ReaderKeyboard, ItsFocusedControlIsOutlinedTwoPointsWide) {
    ReaderOnScreen s;
    for (const QString text : {"从图片读取", "取消"}) {
        SCOPED_TRACE(text.toStdString());
        QPushButton *b = s.button(text);
        b->setFocus(Qt::TabFocusReason);
        const QImage focusedLook = b->grab().toImage();
        s.button(text == "取消" ? "帮助" : "取消")->setFocus(Qt::TabFocusReason);
        const QImage plainLook = b->grab().toImage();
        // The outline runs along the edge: the middle of the left edge, two points in.
        const int y = focusedLook.height() / 2;
        for (int x = 0; x < 2; ++x)
            EXPECT_NE(focusedLook.pixel(x, y), plainLook.pixel(x, y)) << "column " << x;
    }
}

} // namespace
