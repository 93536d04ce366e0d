// The terminal identity read from the interface record, and its console messages.

#include "terminal/login_ViewController.h"
#include "tests/support/terminal_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Answers with a scripted failure at one step, or a record of given bytes.
class ScriptedQuery final : public InterfaceQuery {
public:
    // An index of 0 means that there is no such interface, as with if_nametoindex; any other
    // number passes.
    unsigned index = 3;
    bool failSize = false, failFill = false;
    std::vector<unsigned char> record;
    std::vector<std::string> present = {"lo", "eth0"};
    unsigned indexOf(const std::string &) override { return index; }
    std::vector<std::string> names() override { return present; }
    // Called twice for one reading: with a null buffer it only reports the size, then it fills a
    // buffer the caller has made that large. The copy takes the whole record without comparing it
    // with the incoming size, so the buffer must hold at least record.size() bytes.
    bool interfaceList(unsigned, unsigned char *buffer, std::size_t *size) override {
        if (!buffer) {
            *size = record.size();
            return !failSize;
        }
        if (failFill)
            return false;
        std::copy(record.begin(), record.end(), buffer);
        *size = record.size();
        return true;
    }
};

// Lays out zeros up to kNameOffset, the name there, and the address directly after it, with no gap
// or terminator. The address therefore moves with the name: it starts at kNameOffset + 3 for
// "en0". The name length is stored in one byte, so names must stay below 256 characters.
std::vector<unsigned char> recordWith(const std::string &name, std::vector<unsigned char> address) {
    std::vector<unsigned char> r(kNameOffset + name.size() + address.size(), 0);
    r[kNameLengthOffset] = static_cast<unsigned char>(name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        r[kNameOffset + i] = static_cast<unsigned char>(name[i]);
    for (std::size_t i = 0; i < address.size(); ++i)
        r[kNameOffset + name.size() + i] = address[i];
    return r;
}

struct Fixture {
    // Shared with the controller's config, so a test can change the script after construction and
    // the next call sees it.
    std::shared_ptr<ScriptedQuery> query = std::make_shared<ScriptedQuery>();
    QWidget window;
    // Declared after the window it is given, so it is destroyed first.
    std::unique_ptr<login_ViewController> c;
    Fixture() {
        TerminalConfig config;
        config.interfaces = query;
        config.credentials = std::make_shared<MemoryCredentialStore>();
        c = std::make_unique<login_ViewController>(config, &window);
    }
    std::pair<QString, std::string> call() {
        testing::internal::CaptureStdout();
        QString id = c->macaddress();
        return {id, testing::internal::GetCapturedStdout()};
    }
};

TEST(Identity, SixBytesAfterTheNameAsUppercaseHex) {
    Fixture f;
    // The seventh byte, 0x77, must not show up in the identity.
    f.query->record = recordWith("en0", {0x00, 0x1A, 0x2B, 0x3D, 0x4E, 0x5F, 0x77});
    auto [id, printed] = f.call();
    EXPECT_EQ(id, "001A2B3D4E5F");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(f.c->macaddress(), id); // nothing kept between calls
    // Nine characters put the address at kNameOffset + 9, which a reader assuming a three-letter
    // name would miss.
    f.query->record = recordWith("wlp0s20f3", {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01});
    EXPECT_EQ(f.call().first, "DEADBEEF0001");
}

TEST(Identity, EachFailurePrintsItsMessageAndGivesNothing) {
    struct Case {
        unsigned index;
        bool failSize, failFill;
        const char *printed;
    } cases[] = {
        {0, false, false, "Error: if_nametoindex error: no interface \"en0\"; present: lo, eth0\n"},
        {3, true, false, "Error: sysctl, take 1/n"},
        {3, false, true, "Error: sysctl, take 2"},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.query->index = c.index;
        f.query->failSize = c.failSize;
        f.query->failFill = c.failFill;
        // The record is good in every row, so only the scripted failure can empty the result.
        f.query->record = recordWith("en0", {1, 2, 3, 4, 5, 6});
        auto [id, printed] = f.call();
        EXPECT_TRUE(id.isNull());
        EXPECT_EQ(printed, c.printed);
    }
}

TEST(Identity, AMissingInterfaceIsNamedWithThoseThatArePresent) {
    Fixture f;
    f.query->index = 0;
    f.query->present = {};
    EXPECT_EQ(f.call().second,
              "Error: if_nametoindex error: no interface \"en0\"; present: none\n");
    // The real list holds at least the loopback interface.
    const auto names = makeSystemInterfaceQuery()->names();
    EXPECT_NE(std::find(names.begin(), names.end(), "lo"), names.end());
}

// The record ends at kNameOffset + 6, while six address bytes after "en0" would need kNameOffset +
// 9.
TEST(Identity, ShortRecordGivesNothingInsteadOfReadingPastIt) {
    Fixture f;
    f.query->record = recordWith("en0", {1, 2, 3}); // three address bytes only
    EXPECT_TRUE(f.call().first.isNull());
    f.query->record.assign(50, 0);
    EXPECT_TRUE(f.call().first.isNull());
}

// Runs against the machine's own interfaces and needs a loopback named "lo", as on Linux.
TEST(Identity, TheRealQueryReadsTheLoopbackInterface) {
    auto query = makeSystemInterfaceQuery();
    const unsigned index = query->indexOf("lo");
    ASSERT_NE(index, 0u);
    std::size_t size = 0;
    // The null buffer asks for the size, which then sizes the buffer for the second call.
    ASSERT_TRUE(query->interfaceList(index, nullptr, &size));
    std::vector<unsigned char> buffer(size);
    ASSERT_TRUE(query->interfaceList(index, buffer.data(), &size));
    EXPECT_EQ(buffer[kNameLengthOffset], 2);
    EXPECT_EQ(std::string(buffer.begin() + kNameOffset, buffer.begin() + kNameOffset + 2), "lo");
    EXPECT_EQ(query->indexOf("no-such-interface-x"), 0u);
}

} // namespace
