// The remembered password in a real Secret Service keyring (a throwaway one).

#include "tests/support/terminal_harness.h"

#include "controls/UICheckBox.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace {

QString uniqueService() {
    return "voucher-terminal-test-" + QUuid::createUuid().toString();
}

TEST(Keychain, WriteReadReplaceRemove) {
    auto store = makeKeychainStore(uniqueService());
    EXPECT_FALSE(store->read());
    ASSERT_TRUE(store->write("first"));
    ASSERT_TRUE(store->write(QByteArray("密码\x01\xFF", 8)));
    EXPECT_EQ(store->read(), QByteArray("密码\x01\xFF", 8));
    ASSERT_TRUE(store->remove());
    EXPECT_FALSE(store->read());
}

TEST(Keychain, TheTerminalRestoresWhatALoginKept) {
    std::shared_ptr<CredentialStore> store = makeKeychainStore(uniqueService());
    ScriptedService service;
    service.answerStartupAndLogin();
    HarnessOptions options;
    options.credentials = store;
    {
        TerminalHarness t(service, options);
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        TerminalHarness::tap(t.c->checkBoxButton);
        ASSERT_TRUE(t.login("s3cret-密码"));
    }
    TerminalHarness t(service, options);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    EXPECT_EQ(t.c->PassWord_Text->text(), "s3cret-密码");
    EXPECT_EQ(t.c->checkBoxButton->isChecked(), 1);
    store->remove();
}

} // namespace
