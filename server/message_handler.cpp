/*
 * Turns a terminal's request path and raw query into a reply: handle() finds the route, parses the
 * query and calls one member function through a pointer. The message methods check their keys
 * first, then the terminal's password where one is sent, and only then read or change vouchers. A
 * method reports a refusal by returning an empty reply, and handle() replaces it with the empty
 * payload listed for that route. The two record messages share recordPeriod for their checks and
 * their start time.
 */
#include "message_handler.h"

#include "local_time.h"
#include "query_string.h"
#include "receipt.h"
#include "request_values.h"
#include "terminal_authenticator.h"
#include "voucher_store.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace vserver {

namespace {

// Members keep the order written: "result" first, as the service has always sent it.
using Json = nlohmann::ordered_json;

// A refusal carries the payload's empty form: an object, or no rows for the record messages.
enum class Payload { Object, Rows };

// A refusal also travels with HTTP status 200; the terminal tells the outcomes apart by result, 1
// or 0. The replace handler swaps invalid UTF-8 in stored text for the replacement character,
// where the default handler would throw and lose the whole answer.
Reply envelope(int result, const Json &data) {
    const Json answer = {{"result", result}, {"data", data}};
    return {200, "application/json; charset=utf-8",
            answer.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

Reply success(const Json &data) {
    return envelope(1, data);
}

Reply refusal(Payload payload) {
    return envelope(0, payload == Payload::Rows ? Json::array() : Json::object());
}

} // namespace

// Store and authenticator are held by reference and must outlive the handler. The clock is passed
// in so that a caller can fix the time.
MessageHandler::MessageHandler(VoucherStore &store, TerminalAuthenticator &auth, Clock clock)
    : store_(store), auth_(auth), clock_(std::move(clock)) {}

Reply MessageHandler::handle(std::string_view path, std::string_view rawQuery) {
    using Message = Reply (MessageHandler::*)(const QueryParams &);
    struct Route {
        std::string_view path;
        Message message;
        Payload payload;
    };
    // A new message needs a row here with the payload form its refusals take; the path must match
    // exactly, so a trailing slash leads to the 404.
    static constexpr Route kRoutes[] = {
        {"/client/upgrade", &MessageHandler::upgrade, Payload::Object},
        {"/client/getDeviceConf", &MessageHandler::deviceConf, Payload::Object},
        {"/client/getVoucherInfo", &MessageHandler::voucherInfo, Payload::Object},
        {"/client/setVoucherConsume", &MessageHandler::voucherConsume, Payload::Object},
        {"/client/getConsumeRecord", &MessageHandler::consumeRecord, Payload::Rows},
        {"/client/getConsumeReport", &MessageHandler::consumeReport, Payload::Rows},
    };
    // The probe is answered whatever its query: it only tells that the service is there.
    if (path == "/client/hello")
        return {200, "text/plain; charset=utf-8", "YES"};
    for (const Route &route : kRoutes) {
        if (route.path != path)
            continue;
        const auto params = parseQuery(rawQuery);
        if (!params)
            return refusal(route.payload);
        // An empty body is an unambiguous sign of refusal, because a successful answer holds at
        // least the JSON envelope.
        Reply reply = (this->*route.message)(*params);
        return reply.body.empty() ? refusal(route.payload) : reply;
    }
    return {404, "text/plain; charset=utf-8", "Not Found"};
}

// Each message answers an empty reply for a refusal; handle() gives it the refusal's form.

Reply MessageHandler::upgrade(const QueryParams &params) {
    // The values are used by position in this list, not by name: (*v)[1] is device_type and
    // (*v)[2] is client_version. Reordering the keys means changing the indexes too, here and in
    // the other messages.
    const auto v = exactKeys(params, {"device_id", "device_type", "client_version"});
    const auto current = v ? parseClientVersion((*v)[2]) : std::nullopt;
    if (!current)
        return {};
    // Keeps the highest release above the client's own version, whatever order the store returns.
    // A client at 1.2 with releases 1.1, 2.0 and 1.3 is offered 2.0; a release whose version does
    // not parse is passed over.
    std::optional<std::pair<ClientVersion, std::string>> newest;
    for (const ClientRelease &release : store_.releases((*v)[1])) {
        const auto version = parseClientVersion(release.version);
        if (version && compareVersions(*version, *current) > 0 &&
            (!newest || compareVersions(*version, newest->first) > 0))
            newest.emplace(*version, release.downloadUrl);
    }
    // A client that is already up to date gets the same refusal as a malformed request.
    if (!newest)
        return {};
    return success({{"DownloadFiles", newest->second}});
}

Reply MessageHandler::deviceConf(const QueryParams &params) {
    const auto v = exactKeys(params, {"device_id", "device_type", "password"});
    const auto terminal = v ? auth_.authenticate((*v)[0], (*v)[2]) : std::nullopt;
    // A correct password is not enough: the terminal must also be bound under the device type it
    // claims.
    if (!terminal || terminal->deviceType != (*v)[1])
        return {};
    return success({{"DeviceName", terminal->deviceName}, {"SupportTel", terminal->supportTel}});
}

Reply MessageHandler::voucherInfo(const QueryParams &params) {
    const auto v = exactKeys(params, {"device_id", "password", "input_type", "voucher_no"});
    if (!v || (*v)[2] != "ecode")
        return {};
    const auto [terminal, voucher] = store_.findTerminalAndVoucher((*v)[0], (*v)[3]);
    // Must stay ahead of the merchant comparison, which dereferences terminal and relies on this
    // check having refused an absent one.
    if (!auth_.passwordMatches(terminal, (*v)[1]))
        return {};
    // Another merchant's voucher is as unknown to this terminal as a number never issued.
    if (!voucher || voucher->merchantId != terminal->merchantId)
        return {};
    return success({{"Title", voucher->title},
                    {"Remaining", voucher->usesLeft},
                    {"Remark", voucher->remark},
                    {"DefaultConsumeNumber", voucher->defaultConsumeNumber},
                    {"ConsumeType", voucher->consumeType}});
}

Reply MessageHandler::voucherConsume(const QueryParams &params) {
    const auto v = exactKeys(params, {"device_id", "password", "voucher_no", "consume_number"});
    // The count is checked before the password: a malformed one costs no hashing.
    const auto count = v ? parseConsumeCount((*v)[3]) : std::nullopt;
    const auto terminal = count ? auth_.authenticate((*v)[0], (*v)[1]) : std::nullopt;
    // Each step runs only if the one before gave a value, so no uses are taken from a voucher
    // until keys, count and password have all passed.
    const auto consumption =
        terminal ? store_.consume(*terminal, (*v)[2], *count, clock_()) : std::nullopt;
    if (!consumption)
        return {};
    return success({{"PrintText", receiptText(terminal->deviceName, *consumption)}});
}

// Gives no value for wrong keys, bad days or a failed login alike; days is checked first, so a
// malformed one does not reach the authenticator.
std::optional<std::pair<TerminalRecord, std::time_t>>
MessageHandler::recordPeriod(const QueryParams &params) {
    const auto v = exactKeys(params, {"device_id", "password", "days"});
    const auto days = v ? parseDays((*v)[2]) : std::nullopt;
    auto terminal = days ? auth_.authenticate((*v)[0], (*v)[1]) : std::nullopt;
    if (!terminal)
        return std::nullopt;
    return std::pair{std::move(*terminal), periodStart(clock_(), *days)};
}

Reply MessageHandler::consumeRecord(const QueryParams &params) {
    const auto period = recordPeriod(params);
    if (!period)
        return {};
    Json rows = Json::array();
    for (const Consumption &c :
         store_.consumptions(period->first.deviceId, period->second, kMaxRecordRows))
        rows.push_back({{"ConsumedTime", recordTimeText(c.at)},
                        {"VoucherNo", c.voucherNo},
                        {"Title", c.title},
                        {"ConsumedNumber", c.count}});
    // A period without consumptions is a success with an empty array; a refusal has the same empty
    // array but result 0.
    return success(rows);
}

Reply MessageHandler::consumeReport(const QueryParams &params) {
    const auto period = recordPeriod(params);
    if (!period)
        return {};
    Json rows = Json::array();
    // The rows arrive already summed by the store, with a day in place of a time, and no row limit
    // is passed as in consumeRecord.
    for (const ReportRow &r : store_.report(period->first.deviceId, period->second))
        rows.push_back({{"ConsumedTime", r.day}, {"Title", r.title}, {"ConsumedNumber", r.count}});
    return success(rows);
}

} // namespace vserver
