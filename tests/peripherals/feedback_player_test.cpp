#include "feedback_player.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace peripherals;

namespace {

QStringList messages;
void record(QtMsgType, const QMessageLogContext &, const QString &text) {
    messages << text;
}

TEST(FeedbackPlayer, FlashesTheEdgeInTheOutcomeColourAndSaysNothing) {
    QWidget screen;
    screen.resize(320, 480);
    screen.show();
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record);
    {
        FeedbackPlayer player(&screen, false); // with or without an audio output
        auto *flash = screen.findChild<EdgeFlash *>();
        ASSERT_NE(flash, nullptr);
        EXPECT_FALSE(flash->isVisible());

        player.give(Feedback::Good);
        EXPECT_TRUE(flash->isVisible());
        EXPECT_EQ(flash->geometry(), screen.rect());
        EXPECT_GT(flash->colour().green(), flash->colour().red());
        player.give(Feedback::Bad);
        EXPECT_GT(flash->colour().red(), flash->colour().green());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !flash->isVisible(); }, 20000));
        QTest::qWait(200); // let a tone play out, or fail to
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST(FeedbackPlayer, TonesAreBuiltIn) {
    for (const char *file : {":/tones/good.wav", ":/tones/bad.wav"}) {
        QFile tone(file);
        ASSERT_TRUE(tone.open(QIODevice::ReadOnly)) << file;
        const QByteArray head = tone.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << file;
        EXPECT_GT(tone.size(), 2000) << file;
    }
}

} // namespace
