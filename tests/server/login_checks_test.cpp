#include "server/http/log_queue.h"
#include "server/protocol/login_throttle.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;

namespace {

TEST(LoginThrottle, RepeatedWrongPasswordsWaitLongerUpToTheCap) {
    const ThrottlePolicy policy{2, 100ms, 1000ms, 60s, 1000};
    const auto t0 = LoginThrottle::Clock::now();
    struct Step {
        const char *device;
        const char *address;
        bool wrong; // a wrong password is counted after the wait is read
        std::chrono::milliseconds wait;
    };
    // One guesser at 10.0.0.9 for terminal T, whose own terminal logged in from 10.0.0.1.
    const std::vector<Step> steps = {
        {"T", "10.0.0.1", false, 0ms},   // the terminal logs in: its address is known
        {"T", "10.0.0.9", true, 0ms},    // the first wrong passwords cost no wait
        {"T", "10.0.0.9", true, 0ms},    //
        {"T", "10.0.0.9", true, 100ms},  // then it doubles
        {"T", "10.0.0.9", true, 200ms},  //
        {"U", "10.0.0.9", true, 400ms},  // for any device id from that address
        {"T", "10.0.0.7", false, 400ms}, // T from a third address: T's own count (4)
        {"T", "10.0.0.1", false, 0ms},   // but not from the terminal's own address
        {"T", "10.0.0.9", true, 800ms},  //
        {"T", "10.0.0.9", true, 1000ms}, // capped
        {"T", "10.0.0.9", true, 1000ms}, //
        {"X", "10.0.0.8", false, 0ms},   // others are not slowed
    };
    LoginThrottle throttle(policy);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        EXPECT_EQ(throttle.waitFor(s.device, s.address, t0).delay, s.wait) << "step " << i;
        if (s.wrong)
            throttle.failed(s.device, s.address, t0);
        else
            throttle.succeeded(s.device, s.address);
    }
    // Unbound ids count alike, so the wait tells nothing about which ids are bound; the
    // address that failed is queued behind the others.
    EXPECT_EQ(throttle.waitFor("NEVER-BOUND", "10.0.0.9", t0).delay, 1000ms);
    EXPECT_TRUE(throttle.waitFor("X", "10.0.0.9", t0).suspect);
    EXPECT_FALSE(throttle.waitFor("X", "10.0.0.8", t0).suspect);
    // After a restart nothing of the above is in memory, but the store knows T's address:
    // T's guessed-at count never slows it there.
    LoginThrottle restarted(policy);
    for (int i = 0; i < 10; ++i)
        restarted.failed("T", "10.0.0.9", t0);
    EXPECT_EQ(restarted.waitFor("T", "10.0.0.1", t0, true).delay, 0ms);
    EXPECT_FALSE(restarted.waitFor("T", "10.0.0.1", t0, true).suspect);
    EXPECT_EQ(restarted.waitFor("T", "10.0.0.1", t0, false).delay, 1000ms);
    // After a quiet while everything is forgotten.
    EXPECT_EQ(throttle.waitFor("T", "10.0.0.9", t0 + 61s).delay, 0ms);
}

TEST(LoginThrottle, CountsInTheLogAreTheFailuresSoFar) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::now();
    throttle.failed("T", "a", t0);
    throttle.failed("U", "a", t0);
    const auto counts = throttle.failed("T", "b", t0);
    EXPECT_EQ(counts.fromAddress, 1u);
    EXPECT_EQ(counts.forDevice, 2u);
}

// The authenticator of the service fixture, answering through futures.
class Authenticator : public ::testing::Test, public ServiceFixture {
protected:
    // Whether `done` ran on the caller's thread, and the result.
    std::pair<bool, AuthResult> checkNow(TerminalAuthenticator &a, const std::string &id,
                                         const std::string &password,
                                         const std::string &peer = "10.0.0.1") {
        std::promise<std::pair<bool, AuthResult>> result;
        auto answered = result.get_future();
        const auto caller = std::this_thread::get_id();
        a.authenticate(id, password, peer, [&result, caller](AuthResult r) {
            result.set_value({std::this_thread::get_id() == caller, std::move(r)});
        });
        return answered.get();
    }
};

TEST_F(Authenticator, OnlyARememberedPasswordIsAnsweredOnTheCallersThread) {
    // First check of the right password: slow, then remembered.
    auto [firstInline, first] = checkNow(auth, kShopTerminal, kShopPassword);
    EXPECT_EQ(first.outcome, AuthOutcome::accepted);
    EXPECT_FALSE(firstInline);
    auto [againInline, again] = checkNow(auth, kShopTerminal, kShopPassword);
    EXPECT_EQ(again.outcome, AuthOutcome::accepted);
    EXPECT_TRUE(againInline);
    // A wrong password takes the same way for a remembered terminal as for an unbound id.
    for (const char *id : {kShopTerminal, "0000DEADBEEF"}) {
        SCOPED_TRACE(id);
        auto [wrongInline, wrong] = checkNow(auth, id, "wrong");
        EXPECT_EQ(wrong.outcome, AuthOutcome::refused);
        EXPECT_FALSE(wrongInline);
        EXPECT_NE(wrong.note.find("wrong password"), std::string::npos);
    }
}

// A terminal bound under an older cost gets a hash of today's cost at its next right password,
// in the store (so every instance and the next start check it at that cost); it is renewed
// once, the password still opens it, and a wrong password renews nothing.
TEST_F(Authenticator, ARightPasswordRenewsAHashOfAnotherCostOnce) {
    const PasswordHashCost today{PasswordHashCost::minimal().operations + 1,
                                 PasswordHashCost::minimal().memoryBytes};
    const std::string older = store.findTerminal(kShopTerminal)->passwordHash;
    ASSERT_TRUE(needsRehash(older, today));
    TerminalAuthenticator renewing(store, today);

    EXPECT_EQ(checkNow(renewing, kShopTerminal, "wrong").second.outcome, AuthOutcome::refused);
    EXPECT_EQ(store.findTerminal(kShopTerminal)->passwordHash, older);

    const AuthResult first = checkNow(renewing, kShopTerminal, kShopPassword).second;
    ASSERT_EQ(first.outcome, AuthOutcome::accepted);
    const std::string renewed = store.findTerminal(kShopTerminal)->passwordHash;
    EXPECT_FALSE(needsRehash(renewed, today));
    EXPECT_TRUE(verifyPassword(renewed, kShopPassword));
    EXPECT_EQ(first.terminal->passwordHash, renewed);
    // Remembered under the renewed hash: answered at once.
    EXPECT_TRUE(checkNow(renewing, kShopTerminal, kShopPassword).first);

    TerminalAuthenticator restarted(store, today);
    EXPECT_EQ(checkNow(restarted, kShopTerminal, kShopPassword).second.outcome,
              AuthOutcome::accepted);
    EXPECT_EQ(store.findTerminal(kShopTerminal)->passwordHash, renewed);
}

TEST_F(Authenticator, AFullQueueAnswersBusyAtOnceAndEveryCheckIsAnswered) {
    // Checks slow enough that a burst cannot drain while it arrives.
    TerminalAuthenticator slow(store, PasswordHashCost::interactive(), {1, 1, {}});
    constexpr int kChecks = 20;
    std::atomic<int> answered{0}, busyAtOnce{0};
    for (int i = 0; i < kChecks; ++i) {
        // Shared: a queued check is answered after this loop has moved on.
        const auto returned = std::make_shared<std::atomic<bool>>(false);
        slow.authenticate("0000000000" + std::to_string(10 + i), "pw",
                          "10.0.0." + std::to_string(i),
                          [&answered, &busyAtOnce, returned](const AuthResult &r) {
                              if (r.outcome == AuthOutcome::busy && !*returned)
                                  ++busyAtOnce;
                              ++answered;
                          });
        *returned = true;
    }
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (answered < kChecks && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(answered, kChecks);
    EXPECT_GE(busyAtOnce, kChecks / 2);
}

TEST(LogQueue, ANeverReadOutputDropsAndCountsLinesInsteadOfBlocking) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    {
        LogQueue log(out[1], 16);
        // Far more than the pipe holds: the writer blocks in write(), the pushes never do.
        const std::string line(1000, 'x');
        for (int i = 0; i < 20000; ++i)
            log.push(line);
        EXPECT_GT(log.dropped(), 0u);
        // Someone reads again: the writer catches up and reports what it dropped.
        std::thread reader([&] {
            std::string all;
            char buffer[65536];
            while (all.find("log lines dropped") == std::string::npos) {
                const ssize_t n = read(out[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                all.append(buffer, static_cast<std::size_t>(n));
            }
        });
        log.push("last");
        reader.join();
    }
    close(out[0]);
    close(out[1]);
}

} // namespace
