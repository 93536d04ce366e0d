// The remembered password: one per terminal identity, and no keyring touched when there is
// nothing to remember or forget.

#include "controls/UICheckBox.h"
#include "tests/support/terminal_harness.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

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

// A keyring slow to answer: its reads wait until the test lets them through.
class SlowStore final : public CredentialStore {
public:
    std::optional<QByteArray> read(const QString &identity) override {
        ++readsStarted;
        std::unique_lock lock(mutex);
        answered.wait(lock, [this] { return letThrough; });
        return kept.read(identity);
    }
    void answer() {
        {
            std::lock_guard lock(mutex);
            letThrough = true;
        }
        answered.notify_all();
    }
    bool write(const QString &identity, const QByteArray &password) override {
        return kept.write(identity, password);
    }
    bool remove(const QString &identity) override { return kept.remove(identity); }
    bool declined(const QString &identity) override { return kept.declined(identity); }
    bool setDeclined(const QString &identity, bool d) override {
        return kept.setDeclined(identity, d);
    }

    MemoryCredentialStore kept;
    std::atomic<int> readsStarted{0};

private:
    std::mutex mutex;
    std::condition_variable answered;
    bool letThrough = false;
};

TEST(RememberedPassword, TheFormIsDrawnFirstAndFilledInOnceTheStoreAnswers) {
    struct Case {
        const char *what;
        std::function<void(TerminalHarness &)> meanwhile; // before the store answers
        const char *shown;                                // in the field once it has
        char ticked;
    } cases[] = {
        {"the clerk waits", [](TerminalHarness &) {}, "1111", 1},
        // What the clerk typed is not overwritten, nor the box ticked under it.
        {"the clerk types first",
         [](TerminalHarness &t) { QTest::keyClicks(t.c->PassWord_Text, "22"); }, "22", 0},
        // The answer finds the form gone and touches nothing.
        {"the clerk logs in first",
         [](TerminalHarness &t) {
             QTest::keyClicks(t.c->PassWord_Text, "3333");
             TerminalHarness::tap(t.c->login_btn);
             ASSERT_TRUE(TerminalHarness::waitFor([&] { return t.c->Yan_btn != nullptr; }));
         },
         "3333", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto store = std::make_shared<SlowStore>();
        store->kept.kept = QByteArray("1111");
        ScriptedService service;
        service.answerStartupAndLogin();
        HarnessOptions options;
        options.credentials = store;
        TerminalHarness t(service, options);
        t.start();
        // The read starts once the form is drawn, and the form is usable while it waits.
        ASSERT_TRUE(TerminalHarness::waitFor([&] {
            return t.c->PassWord_Text && t.c->PassWord_Text->isVisible() &&
                   store->readsStarted == 1;
        }));
        EXPECT_TRUE(t.c->keptPasswordPending);
        EXPECT_TRUE(t.c->PassWord_Text->text().isEmpty());
        EXPECT_EQ(t.c->checkBoxButton->isChecked(), 0);
        k.meanwhile(t);

        store->answer();
        ASSERT_TRUE(TerminalHarness::waitFor([&] { return !t.c->keptPasswordPending; }));
        EXPECT_EQ(t.c->PassWord_Text->text(), k.shown);
        EXPECT_EQ(t.c->checkBoxButton->isChecked(), k.ticked);
        EXPECT_EQ(store->readsStarted, 1);
    }
}

} // namespace
