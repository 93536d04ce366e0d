// The remembered password: one per terminal identity, and no keyring touched when there is
// nothing to remember or forget.

#include "controls/UICheckBox.h"
#include "tests/support/terminal_harness.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<FakeInterfaceQuery> interfaceWith(unsigned char last) {
    auto query = std::make_shared<FakeInterfaceQuery>();
    query->address = std::array<unsigned char, 6>{0x00, 0x1A, 0x2B, 0x3D, 0x4E, last};
    return query;
}

// Starts a terminal of this identity on `store`, checks what the form shows, and logs in.
void loginAs(const std::shared_ptr<CredentialStore> &store, unsigned char last, bool tick,
             const QString &password, const QString &expectedShown) {
    ScriptedService service;
    service.answerStartupAndLogin();
    HarnessOptions options;
    options.credentials = store;
    options.interfaces = interfaceWith(last);
    TerminalHarness t(service, options);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    EXPECT_EQ(t.c->PassWord_Text->text(), expectedShown);
    if (t.c->checkBoxButton->isChecked() != tick)
        TerminalHarness::tap(t.c->checkBoxButton);
    ASSERT_TRUE(t.login(password));
}

TEST(RememberedPassword, EachIdentityStartsWithItsOwnPassword) {
    auto store = std::make_shared<MemoryCredentialStore>();
    struct Step {
        unsigned char identity;
        bool tick;
        const char *password;
        const char *shown; // in the form before the login
    } steps[] = {
        {0x5F, true, "1111", ""},
        {0x60, true, "2222", ""}, // a second identity never sees the first's password
        {0x5F, true, "1111", "1111"},
        {0x60, false, "2222", "2222"}, // forgetting one leaves the other
        {0x60, false, "2222", ""},
        {0x5F, true, "1111", "1111"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::to_string(s.identity) + " " + s.password);
        loginAs(store, s.identity, s.tick, s.password, s.shown);
    }
}

TEST(RememberedPassword, NothingStoredMeansTheKeyringIsNeverWrittenNorEmptied) {
    auto store = std::make_shared<MemoryCredentialStore>();
    loginAs(store, 0x5F, false, "1234", "");
    loginAs(store, 0x5F, false, "1234", "");
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(store->removals, 0);
    // Ticked, it is written; unticked later, it is removed once.
    loginAs(store, 0x5F, true, "1234", "");
    loginAs(store, 0x5F, false, "1234", "1234");
    loginAs(store, 0x5F, false, "1234", "");
    EXPECT_EQ(store->writes, 1);
    EXPECT_EQ(store->removals, 1);
}

} // namespace
