// The voucher server's request handling: a path and a raw query string in (split at the
// first "?"), the answer out. Whatever arrives, the server answers the probe, a well-formed
// envelope for each message path, and 404 for anything else; it never throws or crashes.

#include "fuzz_check.h"
#include "server/core/password_hash.h"
#include "server/protocol/message_handler.h"
#include "server/protocol/terminal_authenticator.h"
#include "server/store/sqlite/sqlite_voucher_store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

// The seeds log in with this terminal, so the fuzzer reaches past the password check.
constexpr const char *kTerminal = "A1B2C3D4E5F6";
constexpr const char *kPassword = "pw1";

// A database in RAM where there is one: every consumption is a commit.
std::filesystem::path scratchDirectory() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    if (::access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    std::string pattern = (base / "voucher-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// No waits after wrong passwords: the fuzzer sends little else, and waiting would only slow it.
vserver::AuthenticatorLimits noWaits() {
    vserver::AuthenticatorLimits limits;
    limits.throttle.freeFailures = std::numeric_limits<unsigned>::max();
    return limits;
}

struct Service {
    std::filesystem::path dir = scratchDirectory();
    vserver::SqliteVoucherStore store{(dir / "vouchers.db").string()};
    vserver::TerminalAuthenticator auth{store, vserver::PasswordHashCost::minimal(), noWaits()};
    vserver::MessageHandler handler{store, auth, [] { return std::time_t{1773471000}; }};

    Service() {
        const auto shop = store.ensureMerchant("Shop");
        const auto rival = store.ensureMerchant("Rival");
        const auto hash = vserver::hashPassword(kPassword, vserver::PasswordHashCost::minimal());
        store.bindTerminal({kTerminal, shop, "qr_iphone", "收银台一号", "010-1234", hash});
        store.bindTerminal({"0000000000B2", rival, "qr_iphone", "Rival", "999", hash});
        // Few uses each: the records, which grow with every consumption, stay small.
        store.addVoucher(
            {"V-LUNCH", shop, "午餐", "A", "次", 300, 1, std::nullopt, std::nullopt, std::nullopt});
        store.addVoucher({"V-OLD", shop, "旧券", "", "次", 300, 2, std::time_t{1000}, std::nullopt,
                          std::nullopt});
        store.addVoucher({"V-RIVAL", rival, "Rival", "", "次", 300, 1, std::nullopt, std::nullopt,
                          std::nullopt});
        store.publishRelease("qr_iphone", {"1.2", "http://127.0.0.1:8471/get/1.2"}, 1000);
    }
    ~Service() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Service &service() {
    static Service instance;
    return instance;
}

bool isRowsPath(std::string_view path) {
    return path == "/client/getConsumeRecord" || path == "/client/getConsumeReport";
}

bool isMessagePath(std::string_view path) {
    return isRowsPath(path) || path == "/client/upgrade" || path == "/client/getDeviceConf" ||
           path == "/client/getVoucherInfo" || path == "/client/setVoucherConsume";
}

void checkEnvelope(std::string_view path, const vserver::Reply &reply) {
    FUZZ_CHECK(reply.status == 200);
    FUZZ_CHECK(reply.contentType.rfind("application/json", 0) == 0);
    const Json answer = Json::parse(reply.body, nullptr, false);
    FUZZ_CHECK(answer.is_object() && answer.size() == 2);
    FUZZ_CHECK(answer.begin().key() == "result"); // the terminal's fixed order
    const Json &result = answer["result"];
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(answer.contains("data"));
    const Json &data = answer["data"];
    FUZZ_CHECK(isRowsPath(path) ? data.is_array() : data.is_object());
    if (result == 0)
        FUZZ_CHECK(data.empty());
    if (isRowsPath(path))
        for (const Json &row : data)
            FUZZ_CHECK(row.is_object() && row.contains("ConsumedTime") && row.contains("Title") &&
                       row.contains("ConsumedNumber"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(bytes), size);
    const std::size_t question = input.find('?');
    const std::string_view path = input.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : input.substr(question + 1);

    const vserver::Reply reply = service().handler.handle(path, query);
    if (path == "/client/hello") {
        FUZZ_CHECK(reply.status == 200 && reply.body == "YES");
    } else if (isMessagePath(path)) {
        checkEnvelope(path, reply);
    } else {
        FUZZ_CHECK(reply.status == 404);
    }
    return 0;
}
