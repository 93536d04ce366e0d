/*
 * Checks that an outcome is shown as a coloured flash over the whole screen and passed on to a
 * tone player. The player gets a factory instead of a finished tone player, which lets one test
 * use the real audio output and another count the calls and record what is played. The last test
 * checks the sound files built into the program.
 */
#include "peripherals/feedback_player.h"
#include "peripherals/sound_tones.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace peripherals;

namespace {

// Qt takes a plain function as message handler, which cannot capture anything, so the list lives
// outside the test and has to be cleared before use.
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
        // The inner block destroys the player while record() is still installed, so messages from
        // its teardown are caught too.
        FeedbackPlayer player(&screen,
                              [] { return SoundTones::onDefaultOutput(); }); // audio or none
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

TEST(FeedbackPlayer, LooksForItsTonesAtTheFirstOutcomeNotBefore) {
    struct Heard final : TonePlayer {
        // Points to a list owned by the test, because the FeedbackPlayer takes ownership of this
        // object.
        std::vector<Feedback> *played;
        explicit Heard(std::vector<Feedback> *into) : played(into) {}
        void play(Feedback feedback) override { played->push_back(feedback); }
    };
    QWidget screen;
    std::vector<Feedback> played;
    int made = 0;
    FeedbackPlayer player(&screen, [&]() -> std::unique_ptr<TonePlayer> {
        ++made;
        return std::make_unique<Heard>(&played);
    });
    EXPECT_EQ(made, 0);
    player.give(Feedback::Bad);
    player.give(Feedback::Good);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(played, (std::vector<Feedback>{Feedback::Bad, Feedback::Good}));

    // A machine without audio is asked once, and stays silent.
    int asked = 0;
    FeedbackPlayer silent(&screen, [&]() -> std::unique_ptr<TonePlayer> {
        ++asked;
        return nullptr;
    });
    silent.give(Feedback::Good);
    silent.give(Feedback::Good);
    EXPECT_EQ(asked, 1);
}

TEST(FeedbackPlayer, TonesAreBuiltIn) {
    for (const char *file : {":/tones/good.wav", ":/tones/bad.wav"}) {
        QFile tone(file);
        ASSERT_TRUE(tone.open(QIODevice::ReadOnly)) << file;
        // A WAV file begins with "RIFF", four bytes of size and then "WAVE", hence twelve bytes.
        const QByteArray head = tone.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.endsWith("WAVE")) << file;
        EXPECT_GT(tone.size(), 2000) << file;
    }
}

} // namespace
