/*
 * Answers the terminals' requests. The path picks a message method, which checks the query and
 * returns either a finished Reply or a Login: a device id and password to check, and what to do
 * once they are accepted. handle() runs the check and passes the terminal's record to that
 * continuation. An empty reply stands for a refusal until handle() gives it its JSON form. Answers
 * may come later and on another thread, so continuations own copies of the request values they
 * need, and the handler must outlive them.
 */
#include "server/protocol/message_handler.h"

#include "server/core/local_time.h"
#include "server/core/query_string.h"
#include "server/core/request_values.h"
#include "server/protocol/json_text.h"
#include "server/protocol/receipt.h"
#include "server/protocol/terminal_activity.h"
#include "server/protocol/terminal_authenticator.h"
#include "server/store/terminal_store.h"

#include <algorithm>
#include <exception>
#include <future>
#include <iterator>
#include <utility>

namespace vserver {

namespace {

// A refusal carries the payload's empty form: an object, or no rows for the record messages.
enum class Payload { Object, Rows };

// "result" first, as the service has always sent it; `data` is JSON text already.
Reply envelope(int result, std::string_view data) {
    constexpr std::string_view kHead = R"({"result":)";
    constexpr std::string_view kData = R"(,"data":)";
    std::string body;
    // The single byte after the head is for the result, which is 0 or 1 in the calls here.
    body.reserve(kHead.size() + 1 + kData.size() + data.size() + 1);
    body += kHead;
    appendJsonNumber(body, result);
    body += kData;
    body += data;
    body += '}';
    return {200, "application/json; charset=utf-8", std::move(body), {}};
}

Reply success(std::string_view data) {
    return envelope(1, data);
}

// One flat object as the data of a success.
template <typename Fill> Reply successObject(Fill fill) {
    std::string data;
    // Writes into data by reference, so data is complete JSON only after close().
    JsonObjectText object(data);
    fill(object);
    object.close();
    return success(data);
}

// Sent with status 200 like a success; the terminal tells them apart by the result, 0 or 1.
Reply refusal(Payload payload) {
    return envelope(0, payload == Payload::Rows ? "[]" : "{}");
}

} // namespace

MessageHandler::MessageHandler(TerminalStore &store, TerminalAuthenticator &auth, Clock clock)
    : store_(store), auth_(auth), clock_(std::move(clock)), records_(store, kMaxRecordRows) {}

// The blocking form: it waits until the other overload has answered, on whichever thread. The sink
// can hold the local promise by reference because get() does not return before an answer is set. A
// sink that is never called would block here for good.
Reply MessageHandler::handle(std::string_view path, std::string_view rawQuery) {
    std::promise<Reply> answer;
    auto answered = answer.get_future();
    handle(path, rawQuery, "", [&answer](Reply reply) { answer.set_value(std::move(reply)); });
    return answered.get();
}

namespace {

Reply failure(const std::exception &e) {
    // No content: every terminal worker treats it as a failure. The reason is for the log.
    return {500, "", "", e.what()};
}

// The answer kept with a named consumption.
std::string keptAnswer(const std::string &deviceName, const Consumption &consumption,
                       const std::string &requestId) {
    // Only the body is kept; namedReply adds the same status and content type whenever it is sent.
    return successObject([&](JsonObjectText &o) {
               o.add("PrintText", receiptText(deviceName, consumption))
                   .add("Remaining", consumption.usesLeftAfter)
                   .add("RequestId", requestId);
           })
        .body;
}

// Without an answer the body is {"result":0,"data":{"RequestId":"..."}}. As it is not empty,
// finish in handle() passes it on unchanged instead of replacing it with the plain refusal.
Reply namedReply(std::optional<std::string> answer, const std::string &requestId) {
    if (answer)
        return {200, "application/json; charset=utf-8", std::move(*answer), {}};
    // The refusal echoes the id too: the terminal learns that this service keeps it.
    std::string data;
    JsonObjectText(data).add("RequestId", requestId).close();
    return envelope(0, data);
}

} // namespace

// Answers through done, before returning or later from a callback. Each stage catches its own
// exceptions, because a callback may run when this call's frame is gone and a try block around the
// whole body would no longer cover it.
void MessageHandler::handle(std::string_view path, std::string_view rawQuery, std::string_view peer,
                            const ReplySink &done) {
    using Message = Step (MessageHandler::*)(const QueryParams &);
    struct Route {
        std::string_view path;
        Message message;
        Payload payload;
    };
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
        return done({200, "text/plain; charset=utf-8", "YES", {}});
    const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [&](const Route &r) { return r.path == path; });
    if (route == std::end(kRoutes))
        return done({404, "text/plain; charset=utf-8", "Not Found", {}});
    const Payload payload = route->payload;
    // A refusal is an empty reply until here, where it gets the refusal's form.
    const auto finish = [done, payload](Reply reply) {
        // Status 200 with neither body nor pieces marks a refusal, so a message that succeeds must
        // fill one of them. The status matters: failure() also has an empty body, but its 500 must
        // pass through unchanged. The note is saved first because refusal() builds a new reply.
        if (reply.status == 200 && reply.body.empty() && !reply.pieces) {
            std::string note = std::move(reply.note);
            reply = refusal(payload);
            reply.note = std::move(note);
        }
        done(std::move(reply));
    };
    const auto params = parseQuery(rawQuery);
    if (!params)
        return finish({});
    Step step;
    try {
        // Message methods may read the store before any password check, as upgrade and voucherInfo
        // do, so a store failure can surface here already.
        step = (this->*route->message)(*params);
    } catch (const std::exception &e) {
        return done(failure(e));
    }
    // A Reply at this point needs no login: it is the answer to an upgrade, or a refusal of
    // malformed parameters.
    if (auto *reply = std::get_if<Reply>(&step))
        return finish(std::move(*reply));

    Login &login = std::get<Login>(step);
    // Takes over then and thenLater, since step ends with this call while the check may finish
    // afterwards. The other members of login are still needed below and stay where they are.
    auto afterCheck = [this, then = std::move(login.then), thenLater = std::move(login.thenLater),
                       finish, done](AuthResult result) {
        switch (result.outcome) {
        case AuthOutcome::busy:
            // The terminal takes it as no answer and tries again later.
            return done(
                {503, "text/plain; charset=utf-8", "Service Unavailable", std::move(result.note)});
        case AuthOutcome::refused:
            return finish({200, "", "", std::move(result.note)});
        case AuthOutcome::accepted:
            break;
        }
        // Reached only once the password is accepted, so refused and busy checks do not count as
        // activity.
        if (activity_)
            activity_->seen(result.terminal->deviceId, clock_());
        // When thenLater is set, then is not called and may be null; a message without thenLater
        // must set then.
        if (thenLater) {
            // Told later, perhaps on another thread; a failure there is answered as here.
            const auto told = [finish, done](Reply reply) { finish(std::move(reply)); };
            try {
                thenLater(*result.terminal, told);
            } catch (const std::exception &e) {
                done(failure(e));
            }
            return;
        }
        try {
            finish(then(*result.terminal));
        } catch (const std::exception &e) {
            done(failure(e));
        }
    };
    // The fallback for thenRemembered as well as the ordinary path, hence a function. It moves its
    // captures out when it runs, so it may be called only once. The device id and password are
    // copied, because rememberedTerminal still reads them from login below.
    std::function<void()> checkPassword =
        [this, known = std::move(login.known), deviceId = login.deviceId, password = login.password,
         peer = std::string(peer), afterCheck = std::move(afterCheck), done]() mutable {
            try {
                if (known)
                    auth_.check(std::move(*known), deviceId, std::move(password), peer,
                                std::move(afterCheck));
                else
                    auth_.authenticate(deviceId, std::move(password), peer, std::move(afterCheck));
            } catch (const std::exception &e) {
                done(failure(e));
            }
        };
    // This shortcut bypasses afterCheck. A thenRemembered must therefore record the activity
    // itself, and must call checkPassword if the store does not confirm the remembered record.
    if (login.thenRemembered)
        if (auto remembered = auth_.rememberedTerminal(login.deviceId, login.password)) {
            try {
                login.thenRemembered(*remembered, finish, std::move(checkPassword));
            } catch (const std::exception &e) {
                done(failure(e));
            }
            return;
        }
    checkPassword();
}

// Each message answers an empty reply for a refusal; handle() gives it the refusal's form.

MessageHandler::Step MessageHandler::upgrade(const QueryParams &params) {
    // The values come in the order of the names listed, so (*v)[2] is client_version. The device
    // id must be present but is not looked up: this message is answered without a login.
    const auto v = exactKeys(params, {"device_id", "device_type", "client_version"});
    const auto current = v ? parseClientVersion((*v)[2]) : std::nullopt;
    if (!current)
        return Reply{};
    std::optional<std::pair<ClientVersion, std::string>> newest;
    // Finds the highest version above the terminal's own, in whatever order the releases come; one
    // whose version does not parse is passed over. For a terminal at 2 and releases ranking 1, 4
    // and 3, it skips 1 as older, takes 4, and leaves 3 as lower than 4.
    for (const ClientRelease &release : store_.releases((*v)[1])) {
        const auto version = parseClientVersion(release.version);
        if (version && compareVersions(*version, *current) > 0 &&
            (!newest || compareVersions(*version, newest->first) > 0))
            newest.emplace(*version, release.downloadUrl);
    }
    // Having nothing newer is answered like malformed parameters, with result 0 and an empty
    // object.
    if (!newest)
        return Reply{};
    return successObject([&](JsonObjectText &o) { o.add("DownloadFiles", newest->second); });
}

MessageHandler::Step MessageHandler::deviceConf(const QueryParams &params) {
    const auto v = exactKeys(params, {"device_id", "device_type", "password"});
    if (!v)
        return Reply{};
    return Login{
        (*v)[0], (*v)[2], std::nullopt, [deviceType = (*v)[1]](const TerminalRecord &terminal) {
            // The bound type is known only from the record, so a wrong device_type is refused
            // after the password check, even when the password is right.
            if (terminal.deviceType != deviceType)
                return Reply{};
            return successObject([&](JsonObjectText &o) {
                o.add("DeviceName", terminal.deviceName).add("SupportTel", terminal.supportTel);
            });
        }};
}

MessageHandler::Step MessageHandler::voucherInfo(const QueryParams &params) {
    const auto v = exactKeys(params, {"device_id", "password", "input_type", "voucher_no"});
    if (!v || (*v)[2] != "ecode")
        return Reply{};
    // Both records come from one store call, made before the password is checked. The voucher
    // therefore travels inside the continuation, and nothing of it is answered unless the check
    // accepts. The terminal goes along as known, which makes handle() call check() instead of
    // authenticate().
    auto [terminal, voucher] = store_.findTerminalAndVoucher((*v)[0], (*v)[3]);
    return Login{(*v)[0], (*v)[1], std::move(terminal),
                 [voucher = std::move(voucher)](const TerminalRecord &terminal) {
                     // Another merchant's voucher is as unknown to this terminal as a number
                     // never issued.
                     if (!voucher || voucher->merchantId != terminal.merchantId)
                         return Reply{};
                     return successObject([&](JsonObjectText &o) {
                         o.add("Title", voucher->title)
                             .add("Remaining", voucher->usesLeft)
                             .add("Remark", voucher->remark)
                             .add("DefaultConsumeNumber", voucher->defaultConsumeNumber)
                             .add("ConsumeType", voucher->consumeType);
                     });
                 }};
}

// There are four ways through: with or without a request id, and with the password remembered or
// not. Named consumptions block on the store and answer from its return value; the others give the
// store a callback and return.
MessageHandler::Step MessageHandler::voucherConsume(const QueryParams &params) {
    // A terminal may name the consumption with a request id, so that sending it again after
    // a lost answer gets the first answer instead of a second consumption.
    const bool named = std::any_of(params.begin(), params.end(),
                                   [](const auto &p) { return p.first == "request_id"; });
    // The first four positions mean the same in both lists; (*v)[4] exists only when named is
    // true, so it must not be read otherwise.
    const auto v =
        named ? exactKeys(params,
                          {"device_id", "password", "voucher_no", "consume_number", "request_id"})
              : exactKeys(params, {"device_id", "password", "voucher_no", "consume_number"});
    // The count is checked before the password: a malformed one costs no hashing.
    const auto count = v ? parseConsumeCount((*v)[3]) : std::nullopt;
    if (!count || (named && !isRequestId((*v)[4])))
        return Reply{};
    // A named consumption keeps its answer in the same transaction and is waited for in hand.
    if (named) {
        Login login{(*v)[0], (*v)[1], std::nullopt,
                    [this, number = (*v)[2], count = *count,
                     requestId = (*v)[4]](const TerminalRecord &terminal) {
                        return consumeOnce(terminal, number, count, requestId);
                    }};
        // As below: a remembered password consumes without a read of the terminal first.
        login.thenRemembered = [this, number = (*v)[2], count = *count, requestId = (*v)[4]](
                                   const TerminalRecord &remembered, const ReplySink &done,
                                   const std::function<void()> &checkAgain) {
            const TerminalStore::CheckedAnswerOf answerOf = [&](const TerminalRecord &terminal,
                                                                const Consumption &consumption) {
                // The receipt's device name comes from the terminal the store passes in, not from
                // the remembered record.
                return keptAnswer(terminal.deviceName, consumption, requestId);
            };
            auto outcome =
                store_.consumeOnceChecked(remembered, number, count, clock_(), requestId, answerOf);
            // The full check leads to consumeOnce with the same request id. It must return here,
            // because checkAgain answers through the same sink and a second answer must not
            // follow.
            if (!outcome.terminal)
                return checkAgain(); // unbound or given a new password since
            if (activity_)
                activity_->seen(outcome.terminal->deviceId, clock_());
            // A confirmed terminal without an answer is a refused consumption, which namedReply
            // reports with the id.
            done(namedReply(std::move(outcome.answer), requestId));
        };
        return login;
    }
    // The answer comes once the consumption is durable; the thread that read the request
    // goes on with other connections meanwhile.
    const auto answered = [](std::string deviceName, ReplySink done) {
        return [deviceName = std::move(deviceName), done = std::move(done)](
                   const std::optional<Consumption> &consumption, const std::exception_ptr &error) {
            // A store failure arrives as a pointer, since it may happen after the try block around
            // thenLater has been left. Rethrowing it is the way to reach its message for the log.
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    return done(failure(e));
                }
            }
            // Neither an error nor a consumption means a refusal; the sink leads to finish, which
            // fills in the empty reply.
            if (!consumption)
                return done(Reply{});
            done(successObject([&](JsonObjectText &o) {
                o.add("PrintText", receiptText(deviceName, *consumption));
            }));
        };
    };
    // The null then is never called, because thenLater is set.
    Login login{(*v)[0], (*v)[1], std::nullopt, nullptr,
                [this, number = (*v)[2], count = *count, answered](const TerminalRecord &terminal,
                                                                   ReplySink done) {
                    store_.consumeThen(terminal, number, count, clock_(),
                                       answered(terminal.deviceName, std::move(done)));
                }};
    // A terminal whose password was checked before consumes in one store call that confirms
    // its binding, instead of a read of the terminal and then the consumption.
    login.thenRemembered = [this, number = (*v)[2], count = *count,
                            answered](const TerminalRecord &remembered, ReplySink done,
                                      std::function<void()> checkAgain) {
        store_.consumeCheckedThen(
            remembered, number, count, clock_(),
            [this, answered, done = std::move(done), checkAgain = std::move(checkAgain)](
                const std::optional<TerminalRecord> &terminal,
                const std::optional<Consumption> &consumption, const std::exception_ptr &error) {
                // Only a missing terminal without an error leads to the full check, which then
                // consumes through thenLater. An error goes on to be answered as a failure, so
                // that it does not start a second attempt at the consumption.
                if (!terminal && !error)
                    return checkAgain(); // unbound or given a new password since
                if (terminal && activity_)
                    activity_->seen(terminal->deviceId, clock_());
                // The name is empty only together with an error, and that path does not use it.
                answered(terminal ? terminal->deviceName : std::string(), done)(consumption, error);
            });
    };
    return login;
}

// The named path after a full password check. The store calls answerOf with the consumption to get
// the body to keep. The references it captures hold because this call waits for the store's
// result.
Reply MessageHandler::consumeOnce(const TerminalRecord &terminal, const std::string &number,
                                  std::int64_t count, const std::string &requestId) {
    const TerminalStore::AnswerOf answerOf = [&](const Consumption &consumption) {
        return keptAnswer(terminal.deviceName, consumption, requestId);
    };
    return namedReply(store_.consumeOnce(terminal, number, count, clock_(), requestId, answerOf),
                      requestId);
}

// The common front of the two record messages: it checks the parameters, has the terminal logged
// in, and gives then the record and the start of the period. That start is reckoned from the clock
// after the check, not from when the request arrived.
MessageHandler::Step
MessageHandler::recordPeriod(const QueryParams &params,
                             std::function<Reply(const TerminalRecord &, std::time_t)> then) {
    const auto v = exactKeys(params, {"device_id", "password", "days"});
    const auto days = v ? parseDays((*v)[2]) : std::nullopt;
    if (!days)
        return Reply{};
    return Login{(*v)[0], (*v)[1], std::nullopt,
                 [this, days = *days, then = std::move(then)](const TerminalRecord &terminal) {
                     return then(terminal, periodStart(clock_(), days));
                 }};
}

MessageHandler::Step MessageHandler::consumeRecord(const QueryParams &params) {
    return recordPeriod(params, [this](const TerminalRecord &terminal, std::time_t since) {
        // Returned as it stands: records_ builds the whole reply, envelope included.
        return records_.answer(terminal.deviceId, since);
    });
}

MessageHandler::Step MessageHandler::consumeReport(const QueryParams &params) {
    return recordPeriod(params, [this](const TerminalRecord &terminal, std::time_t since) {
        // Starts with the bracket, so a size above 1 means that a row is already there and a comma
        // is due. A period without consumptions gives [] with result 1, while a refusal gives []
        // with result 0.
        std::string rows = "[";
        for (const ReportRow &r : store_.report(terminal.deviceId, since)) {
            if (rows.size() > 1)
                rows += ',';
            // Appends straight to rows; each object keeps its own count of members, so its first
            // key gets no comma.
            JsonObjectText(rows)
                .add("ConsumedTime", r.day)
                .add("Title", r.title)
                .add("ConsumedNumber", r.count)
                .close();
        }
        rows += ']';
        return success(rows);
    });
}

} // namespace vserver
