// The captions over the button pictures: placed as the pictures were drawn, following the
// picture shown, and giving a longer translation the room of the glyph before eliding it.

#include "platform/picture_caption.h"
#include "platform/toolkit.h"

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

struct CaptionCase {
    const char *word;
    bool glyph;
    bool whole; // shown without an ellipsis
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
    const CaptionCase cases[] = {
        {"Go", true, true},
        {"Submit", false, true},
        {"Submit the consumption", false, false},
    };
    for (const CaptionCase &c : cases) {
        translator.word = c.word;
        EXPECT_EQ(caption->showsGlyph(), c.glyph) << c.word;
        EXPECT_EQ(caption->displayedText() == c.word, c.whole) << c.word;
        if (!c.whole) {
            EXPECT_TRUE(caption->displayedText().endsWith(QChar(0x2026))) << c.word;
        }
        const QRectF box = caption->textBox();
        EXPECT_GE(box.left(), 1) << c.word;
        EXPECT_LE(box.right(), 79) << c.word;
    }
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
