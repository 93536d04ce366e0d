// The remembered password in a real Secret Service keyring (a throwaway one).

#include "tests/support/terminal_harness.h"

#include "controls/UICheckBox.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

// Exercises the credential store against a real keyring: first directly on one thread, then from
// short-lived workers, and last through two terminals started one after the other. Each test
// builds its store on a fresh random service name, so entries left by another test or an aborted
// run can't satisfy or upset its checks. The tests remove the passwords they wrote as they finish.
QString uniqueService() {
    return "voucher-terminal-test-" + QUuid::createUuid().toString();
}

TEST(Keychain, WriteReadReplaceRemove) {
    auto store = makeKeychainStore(uniqueService());
    const QString id = "001A2B3D4E5F";
    EXPECT_FALSE(store->read(id));
    EXPECT_TRUE(store->remove(id)); // nothing there: nothing to do
    ASSERT_TRUE(store->write(id, "first"));
    // Writing over an existing entry must replace it. The explicit length covers six UTF-8 bytes
    // for the two characters plus two raw bytes, the last not valid UTF-8, so a store that went
    // through text would fail the comparison.
    ASSERT_TRUE(store->write(id, QByteArray("密码\x01\xFF", 8)));
    EXPECT_EQ(store->read(id), QByteArray("密码\x01\xFF", 8));
    ASSERT_TRUE(store->remove(id));
    EXPECT_FALSE(store->read(id));
}

TEST(Keychain, EachIdentityKeepsItsOwnPasswordAndChoice) {
    auto store = makeKeychainStore(uniqueService());
    ASSERT_TRUE(store->write("001A2B3D4E5F", "1111"));
    ASSERT_TRUE(store->write("DEADBEEF0001", "2222"));
    EXPECT_EQ(store->read("001A2B3D4E5F"), QByteArray("1111"));
    EXPECT_EQ(store->read("DEADBEEF0001"), QByteArray("2222"));
    ASSERT_TRUE(store->setDeclined("DEADBEEF0001", true));
    // This identity's choice was never set, so it must read as not declined.
    EXPECT_FALSE(store->declined("001A2B3D4E5F"));
    EXPECT_TRUE(store->declined("DEADBEEF0001"));
    ASSERT_TRUE(store->remove("001A2B3D4E5F"));
    EXPECT_EQ(store->read("DEADBEEF0001"), QByteArray("2222"));
    store->remove("DEADBEEF0001");
    store->setDeclined("DEADBEEF0001", false);
}

// The login form reads on a worker, which ends once it has: the jobs of threads that come and
// go, several at once, and of the main thread all reach the same keyring.
TEST(Keychain, WorkersAndTheMainThreadShareTheStore) {
    auto store = makeKeychainStore(uniqueService());
    const QString id = "001A2B3D4E5F";
    bool written = false;
    // Joining at once ends the writing thread before the read below, and makes the plain bool
    // readable without a lock.
    std::thread([&] { written = store->write(id, "from a worker"); }).join();
    ASSERT_TRUE(written);
    EXPECT_EQ(store->read(id), QByteArray("from a worker"));

    ASSERT_TRUE(store->write(id, "from the main thread"));
    std::array<std::optional<QByteArray>, 4> seen;
    std::vector<std::thread> readers;
    // Each reader fills only its own slot, so no lock is needed; `i` is captured by value because
    // the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&, i] { seen[i] = store->read(id); });
    for (std::thread &r : readers)
        r.join();
    for (const auto &s : seen)
        EXPECT_EQ(s, QByteArray("from the main thread"));

    bool removed = false;
    std::thread([&] { removed = store->remove(id); }).join();
    EXPECT_TRUE(removed);
    EXPECT_FALSE(store->read(id));
}

TEST(Keychain, TheTerminalRestoresWhatALoginKept) {
    std::shared_ptr<CredentialStore> store = makeKeychainStore(uniqueService());
    ScriptedService service;
    service.answerStartupAndLogin();
    HarnessOptions options;
    options.credentials = store;
    {
        // The inner scope destroys the first terminal before the second starts, so only the shared
        // store carries the password across.
        TerminalHarness t(service, options);
        t.start();
        ASSERT_TRUE(t.waitForLoginForm());
        // Ticked before logging in, as the login is what keeps the password.
        TerminalHarness::tap(t.c->checkBoxButton);
        ASSERT_TRUE(t.login("s3cret-密码"));
    }
    TerminalHarness t(service, options);
    t.start();
    ASSERT_TRUE(t.waitForLoginForm());
    EXPECT_EQ(t.c->PassWord_Text->text(), "s3cret-密码");
    EXPECT_EQ(t.c->checkBoxButton->isChecked(), 1);
    store->remove("001A2B3D4E5F");
}

} // namespace
