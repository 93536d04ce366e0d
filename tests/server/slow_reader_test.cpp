// A long record answer to a terminal that reads slowly: it is cut only when the terminal has
// read nothing for the idle timeout, never for the time the whole answer takes, and the log
// says why.

#include "raw_connection.h"
#include "server/store/sqlite/sqlite_db.h"
#include "server/store/sqlite/sqlite_voucher_store.h"
#include "server_fixture.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace vserver;
using namespace vserver::test;
using namespace std::chrono_literals;

namespace {

constexpr const char *kTerminal = "00000000A001";
constexpr const char *kRecords =
    "GET /client/getConsumeRecord?device_id=00000000A001&password=pw&days=365 HTTP/1.1\r\n"
    "Host: x\r\n\r\n";

class SlowReader : public ::testing::Test {
protected:
    SlowReader() {
        {
            SqliteVoucherStore store(db.path());
            const auto merchant = store.ensureMerchant("Shop");
            store.bindTerminal({kTerminal, merchant, "qr_iphone", "till", "1",
                                hashPassword("pw", PasswordHashCost::minimal())});
            store.addVoucher({"V1", merchant, "Lunch", "", "次", 1, 1, std::nullopt});
        }
        // 100,000 consumptions of the last days, written at once.
        Database raw(db.path(), false);
        raw.exec("BEGIN");
        raw.exec(("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                  "100000) INSERT INTO consumptions (consumed_at, device_id, voucher_no, count, "
                  "uses_left_after, merchant_id) SELECT " +
                  std::to_string(std::time(nullptr) - 3600) +
                  " - i, '00000000A001', 'V1', 1, 0, 1 FROM n")
                     .c_str());
        raw.exec("COMMIT");
    }
    std::string log() const {
        std::ifstream in(db.dir() / "server.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TempDatabase db;
};

TEST_F(SlowReader, AnAnswerIsCutOnlyWhenTheReaderStopsReading) {
    ServerProcess server(VOUCHER_SERVER_EXECUTABLE, db.path(), {"--idle-timeout", "3"},
                         (db.dir() / "server.log").string());
    ASSERT_TRUE(server.port()) << server.banner();
    const int port = *server.port();

    // Reads a little every 0.5 s for well over three idle timeouts, then takes the rest.
    RawConnection patient(port);
    ASSERT_TRUE(patient.send(kRecords));
    std::string got;
    const auto slowUntil = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < slowUntil && !patient.closed()) {
        got += patient.receive(50ms, [](const std::string &piece) { return piece.size() >= 4096; });
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_FALSE(patient.closed()) << "cut while it was reading";
    // A loaded machine (or a sanitizer build) may take long to stream the rest.
    got += patient.receive(120s, [](const std::string &all) {
        return all.size() >= 5 && all.compare(all.size() - 5, 5, "0\r\n\r\n") == 0;
    });
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got.substr(0, 200);
    EXPECT_GT(got.size(), 5'000'000u);
    EXPECT_EQ(got.compare(got.size() - 5, 5, "0\r\n\r\n"), 0) << "the answer did not end";

    // Reads the head, then nothing: cut after the idle timeout.
    RawConnection stalled(port);
    ASSERT_TRUE(stalled.send(kRecords));
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(stalled.closedWithin(20s));
    server.stop(SIGTERM);
    EXPECT_NE(log().find("(cut: client too slow)"), std::string::npos) << log().substr(0, 3000);
}

} // namespace
