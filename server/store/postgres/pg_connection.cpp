#include "server/store/postgres/pg_connection.h"

#include "server/store/store_error.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vserver::pg {

namespace {

bool startsWith(const char *text, const char *prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The reason a statement failed, from its SQLSTATE; `lost` when the connection is gone.
StoreFailure failureOf(const char *sqlState, bool lost) {
    if (lost || startsWith(sqlState, "08") || startsWith(sqlState, "57P"))
        return StoreFailure::connectionLost;
    if (!sqlState)
        return StoreFailure::other;
    const std::string_view state(sqlState);
    if (state == "53100")
        return StoreFailure::diskFull;
    if (state == "25006")
        return StoreFailure::readOnly; // a standby, or default_transaction_read_only
    if (state == "55P03" || state == "40P01" || state == "57014")
        return StoreFailure::locked; // lock wait, deadlock or statement timeout
    if (state == "58030")
        return StoreFailure::ioError;
    if (state == "XX001" || state == "XX002")
        return StoreFailure::corrupt;
    if (state == "42P01" || state == "42703")
        return StoreFailure::schema;
    return StoreFailure::other;
}

std::string trimmed(const char *message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

Result::~Result() {
    if (result_)
        PQclear(result_);
}

int Result::rows() const {
    return PQntuples(result_);
}

bool Result::isNull(int row, int column) const {
    return PQgetisnull(result_, row, column) != 0;
}

std::string Result::text(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
}

std::int64_t Result::integer(int row, int column) const {
    const char *value = PQgetvalue(result_, row, column);
    const char *end = value + PQgetlength(result_, row, column);
    std::int64_t n = 0;
    if (std::from_chars(value, end, n).ptr != end)
        throw StoreError(StoreFailure::schema, std::string("not a whole number: ") + value);
    return n;
}

std::int64_t Result::affected() const {
    const char *tuples = PQcmdTuples(result_);
    return tuples && *tuples ? std::atoll(tuples) : 0;
}

Connection::Connection(const std::string &location) {
    // Earlier keywords are defaults: what the location itself says wins.
    const char *const keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *const values[] = {"5", "voucher-server", location.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_)
        throw StoreError(StoreFailure::cannotOpen, "out of memory for a database connection");
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        throw StoreError(StoreFailure::cannotOpen, message);
    }
    try {
        // A consumption is answered only once its commit is durable: never let a server
        // default of "off" or "local" (no wait for a synchronous standby) weaken that.
        const Result commit = exec("SHOW synchronous_commit");
        const std::string mode = commit.text(0, 0);
        if (mode == "off" || mode == "local")
            exec("SET synchronous_commit TO on");
        // A request answers well inside the terminal's ten seconds: a lock held elsewhere is
        // waited for 2 s, a statement runs at most 8 s, then it fails (and changes nothing).
        exec("SET lock_timeout = '2s'; SET statement_timeout = '8s'");
    } catch (...) {
        PQfinish(conn_);
        throw;
    }
}

Connection::~Connection() {
    PQfinish(conn_);
}

Result Connection::check(pg_result *result, const char *sql) {
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(result);
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const StoreFailure failure = failureOf(state, lost);
    std::string message = trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    if (message.empty())
        message = trimmed(PQerrorMessage(conn_));
    if (result)
        PQclear(result);
    if (failure == StoreFailure::connectionLost)
        broken_ = true;
    // The statement's first words tell which one failed without flooding the log.
    throw StoreError(failure, message + " (in: " + std::string(sql).substr(0, 40) + ")");
}

Result Connection::exec(const char *sql) {
    return check(PQexec(conn_, sql), sql);
}

Result Connection::run(const char *sql, const Params &params) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
        std::string name = "s" + std::to_string(names_++);
        check(PQprepare(conn_, name.c_str(), sql, 0, nullptr), sql);
        it = prepared_.emplace(sql, std::move(name)).first;
    }
    std::vector<const char *> values;
    values.reserve(params.values().size());
    for (const auto &value : params.values())
        values.push_back(value ? value->c_str() : nullptr);
    return check(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()),
                                values.data(), nullptr, nullptr, 0),
                 sql);
}

std::pair<std::string, bool> Connection::preparedName(const char *sql) {
    const auto it = prepared_.find(sql);
    if (it != prepared_.end())
        return {it->second, false};
    return {"s" + std::to_string(names_++), true};
}

std::vector<Result> Connection::runTogether(std::initializer_list<Statement> statements) {
    if (PQenterPipelineMode(conn_) != 1)
        check(nullptr, "pipeline mode");
    struct Sent {
        const char *sql;
        std::string name;
        bool preparing;
    };
    std::vector<Sent> sent;
    sent.reserve(statements.size());
    std::vector<Result> results;
    results.reserve(statements.size());
    bool synced = false;
    const auto leave = [this, &synced] {
        // Whatever was not read yet is read and dropped, so that the connection is back in
        // its ordinary mode; one where that cannot be done is not used again.
        while (synced && PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
            pg_result *rest = PQgetResult(conn_);
            if (!rest && PQstatus(conn_) != CONNECTION_OK)
                break;
            const bool end = rest && PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
            PQclear(rest);
            if (end && PQexitPipelineMode(conn_) != 1)
                break;
        }
        if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF)
            broken_ = true;
    };
    try {
        for (const Statement &statement : statements) {
            const auto earlier = std::find_if(sent.begin(), sent.end(), [&](const Sent &one) {
                return one.sql == statement.sql;
            });
            // A statement twice in one call is prepared once.
            auto [name, preparing] = earlier != sent.end()
                                         ? std::pair<std::string, bool>(earlier->name, false)
                                         : preparedName(statement.sql);
            if (preparing) {
                if (PQsendPrepare(conn_, name.c_str(), statement.sql, 0, nullptr) != 1)
                    check(nullptr, statement.sql);
            }
            std::vector<const char *> values;
            values.reserve(statement.params.values().size());
            for (const auto &value : statement.params.values())
                values.push_back(value ? value->c_str() : nullptr);
            if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()),
                                    values.data(), nullptr, nullptr, 0) != 1)
                check(nullptr, statement.sql);
            sent.push_back({statement.sql, std::move(name), preparing});
        }
        if (PQpipelineSync(conn_) != 1)
            check(nullptr, "pipeline sync");
        synced = true;
        // Each prepare and each statement ends its results with a null one.
        const auto next = [this](const char *sql) {
            pg_result *result = PQgetResult(conn_);
            if (PQgetResult(conn_) != nullptr)
                throw StoreError(StoreFailure::other,
                                 std::string("more than one result in a pipeline: ") + sql);
            return check(result, sql);
        };
        for (const Sent &one : sent) {
            if (one.preparing) {
                next(one.sql);
                prepared_.emplace(one.sql, one.name);
            }
            results.push_back(next(one.sql));
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return results;
}

Result Connection::runPlannedEachTime(const char *sql, const Params &params) {
    std::vector<const char *> values;
    values.reserve(params.values().size());
    for (const auto &value : params.values())
        values.push_back(value ? value->c_str() : nullptr);
    return check(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0),
                 sql);
}

void Connection::beginCopy(const char *sql) {
    pg_result *result = PQexec(conn_, sql);
    if (result && PQresultStatus(result) == PGRES_COPY_IN) {
        PQclear(result);
        return;
    }
    check(result, sql);
    throw StoreError(StoreFailure::other, std::string("not a COPY FROM STDIN: ") + sql);
}

void Connection::putCopyData(std::string_view rows) {
    if (PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) != 1)
        check(nullptr, "COPY data");
}

void Connection::endCopy() {
    if (PQputCopyEnd(conn_, nullptr) != 1)
        check(nullptr, "COPY end");
    check(PQgetResult(conn_), "COPY end");
    // The statement's end: libpq gives one more, empty, result.
    while (pg_result *rest = PQgetResult(conn_))
        PQclear(rest);
}

bool Connection::usable() {
    if (broken_ || PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE)
        return false;
    // An idle connection has nothing to read: anything there is the server saying goodbye
    // (a restart, an administrator's termination) or the end of the stream.
    pollfd fd{PQsocket(conn_), POLLIN, 0};
    if (fd.fd < 0 || poll(&fd, 1, 0) != 0)
        broken_ = true;
    return !broken_;
}

} // namespace vserver::pg
