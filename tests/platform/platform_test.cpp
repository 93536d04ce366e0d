// What the platform seams accept: download addresses and analytics keys.

#include "platform/analytics.h"
#include "platform/system_actions.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(DownloadAddress, OnlyHttpAndHttpsWithAHostAreOpened) {
    struct Case {
        const char *address;
        bool opens;
    } cases[] = {
        {"http://example.org/client.deb", true},
        {"https://example.org/a?b=c&d", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"(null)", false},
        {"", false},
        {"http://", false},
        {"example.org/x", false},
        {"http://exa mple.org/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::isOpenableAddress(c.address), c.opens) << c.address;
}

TEST(DownloadAddress, RefusedAddressesNeverReachThePlatform) {
    QStringList handed;
    const auto opener = [&](const QString &a) {
        // The opener records what it is given and reports success, so the false for the file
        // address can come only from openAddress itself.
        handed << a;
        return true;
    };
    EXPECT_FALSE(platform::openAddress("file:///etc/passwd", opener));
    EXPECT_TRUE(platform::openAddress("https://example.org/x", opener));
    EXPECT_EQ(handed, QStringList{"https://example.org/x"});
}

// Each bad key breaks one rule: capitals, 23 digits, nothing at all, 25 digits, and a "g" as the
// last of 24.
TEST(Analytics, KeyMustBe24LowercaseHexDigits) {
    EXPECT_TRUE(analytics::isValidApplicationKey("5f3a9c1e7b2d4a6f8e0c1b3d"));
    for (const char *bad : {"5F3A9C1E7B2D4A6F8E0C1B3D", "5f3a9c1e7b2d4a6f8e0c1b3", "",
                            "5f3a9c1e7b2d4a6f8e0c1b3dd", "5f3a9c1e7b2d4a6f8e0c1b3g"})
        EXPECT_FALSE(analytics::isValidApplicationKey(bad)) << bad;
    EXPECT_FALSE(analytics::startReporter("not-a-key", QDateTime::currentDateTimeUtc()));
}

} // namespace
