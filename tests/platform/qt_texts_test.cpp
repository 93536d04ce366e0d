// Qt's own texts (the picture dialog, the keyring prompt) follow the terminal's language.

#include "platform/translation.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(QtTexts, AreChineseInChineseAndEnglishInEnglish) {
    struct Case {
        const char *context;
        const char *text;
    };
    const Case cases[] = {
        {"QFileDialog", "Look in:"}, {"QFileDialog", "&Open"}, {"QPlatformTheme", "Cancel"}};
    ASSERT_TRUE(platform::useLanguage("zh"));
    for (const Case &k : cases)
        EXPECT_NE(QCoreApplication::translate(k.context, k.text), QString(k.text)) << k.text;
    // The source texts are themselves English, so in English each one must come back unchanged,
    // while in Chinese it must differ.
    ASSERT_TRUE(platform::useLanguage("en"));
    for (const Case &k : cases)
        EXPECT_EQ(QCoreApplication::translate(k.context, k.text), QString(k.text)) << k.text;
    // The language holds for the whole process, so it is set back to Chinese for the tests that
    // follow.
    platform::useLanguage("zh");
}

} // namespace
