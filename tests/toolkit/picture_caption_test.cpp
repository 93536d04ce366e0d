// The captions over the button pictures: placed as the pictures were drawn, following the
// picture shown, and giving a longer translation the room of the glyph before eliding it.

#include "toolkit/picture_caption.h"
#include "toolkit/toolkit.h"

#include <QApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Answers every caption with one text, as a translation would.
class OneWordTranslator final : public QTranslator {
public:
    QString word;
    QString translate(const char *context, const char *, const char *, int) const override {
        return QLatin1String(context) == QLatin1String("PictureCaption") ? word : QString();
    }
    bool isEmpty() const override { return false; }
};

TEST(PictureCaption, LongerTranslationsGiveUpTheGlyphThenElide) {
    QWidget screen;
    screen.resize(320, 480);
    screen.show();
    QLabel *button = toolkit::addImageView(&screen, QRect(60, 360, 80, 35), "t1");
    toolkit::PictureCaption *caption = toolkit::captionOf(button);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->geometry(), QRect(0, 0, 80, 35));
    EXPECT_EQ(caption->fullText(), "提交");
    EXPECT_TRUE(caption->showsGlyph());

    OneWordTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Longer and longer: the glyph goes first, the ellipsis comes last, and once gone neither
    // comes back.
    bool glyphSeen = false, wholeWithoutGlyph = false, elided = false;
    bool glyph = true, whole = true;
    for (const char *word :
         {"Go", "Send", "Submit", "Submits", "Sending", "Consumed", "Submitted", "Submission",
          "Submitted now", "Submit the consumption", "Submit the consumption now"}) {
        translator.word = word;
        const bool showsGlyph = caption->showsGlyph();
        const bool shownWhole = caption->displayedText() == word;
        EXPECT_TRUE(glyph || !showsGlyph) << word;
        EXPECT_TRUE(whole || !shownWhole) << word;
        EXPECT_TRUE(shownWhole || caption->displayedText().endsWith(QChar(0x2026))) << word;
        EXPECT_TRUE(!showsGlyph || shownWhole) << word; // never a glyph beside an ellipsis
        glyph = showsGlyph;
        whole = shownWhole;
        glyphSeen |= showsGlyph;
        wholeWithoutGlyph |= shownWhole && !showsGlyph;
        elided |= !shownWhole;
        const QRectF box = caption->textBox();
        EXPECT_GE(box.left(), 1) << word;
        EXPECT_LE(box.right(), 79) << word;
    }
    EXPECT_TRUE(glyphSeen && wholeWithoutGlyph && elided);
    QCoreApplication::removeTranslator(&translator);
}

TEST(PictureCaption, FollowsThePictureShown) {
    QWidget screen;
    QLabel *tab = toolkit::addImageView(&screen, QRect(0, 0, 161, 40), "hs1");
    ASSERT_NE(toolkit::captionOf(tab), nullptr);
    EXPECT_EQ(toolkit::captionOf(tab)->fullText(), "历史记录");
    toolkit::setImage(tab, "bao2");
    EXPECT_EQ(toolkit::captionOf(tab)->fullText(), "报表记录");
    toolkit::setImage(tab, "bg2"); // a picture without a caption
    EXPECT_TRUE(toolkit::captionOf(tab)->isHidden());
    EXPECT_EQ(toolkit::captionOf(toolkit::addImageView(&screen, QRect(0, 0, 60, 60), "button1")),
              nullptr);
}

} // namespace
