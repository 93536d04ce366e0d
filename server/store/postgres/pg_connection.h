#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vserver::pg {

// The values of one statement's parameters, sent as text and bound by the server: never
// spliced into SQL.
class Params final {
public:
    Params &text(std::string_view value) {
        values_.emplace_back(value);
        return *this;
    }
    Params &integer(std::int64_t value) {
        values_.emplace_back(std::to_string(value));
        return *this;
    }
    Params &null() {
        values_.emplace_back(std::nullopt);
        return *this;
    }
    Params &optionalInteger(const std::optional<std::int64_t> &value) {
        return value ? integer(*value) : null();
    }
    const std::vector<std::optional<std::string>> &values() const { return values_; }

private:
    std::vector<std::optional<std::string>> values_;
};

// A statement's answer, in text form.
class Result final {
public:
    explicit Result(pg_result *result) : result_(result) {}
    ~Result();
    Result(Result &&other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    Result &operator=(Result &&) = delete;

    int rows() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t affected() const;

private:
    pg_result *result_;
};

// One libpq connection. Every failure throws StoreError with its reason; after a lost
// connection `usable()` turns false and the connection is replaced, never reused.
class Connection final {
public:
    // Connects with the `--db` text (a URI or key=value string); a connection timeout and
    // the application name apply unless the text sets its own.
    explicit Connection(const std::string &location);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Runs SQL without parameters (several statements may be given at once).
    Result exec(const char *sql);
    // Runs a statement prepared once per connection; `sql` must be a string literal: its
    // address names the prepared statement.
    Result run(const char *sql, const Params &params = {});
    // Several statements prepared once per connection, sent at once and answered in one round
    // trip (libpq's pipeline mode), in order. They run as one implicit transaction unless one
    // of them is BEGIN; the first failure throws, and the statements after it do not run.
    struct Statement {
        const char *sql;
        const Params &params;
    };
    std::vector<Result> runTogether(std::initializer_list<Statement> statements);
    // The same, planned for these very values at every call: for a statement whose best plan
    // depends on which of its optional conditions are given.
    Result runPlannedEachTime(const char *sql, const Params &params);

    // COPY ... FROM STDIN: starts it, takes its rows in COPY's text format, and ends it.
    void beginCopy(const char *sql);
    void putCopyData(std::string_view rows);
    void endCopy();

    // False once the connection is known broken, including when the server closed it while
    // it lay idle in the pool (found without a round trip).
    bool usable();

private:
    Result check(pg_result *result, const char *sql);
    // The name of the statement prepared for `sql`, or a new one and true when it still is to
    // be prepared.
    std::pair<std::string, bool> preparedName(const char *sql);

    pg_conn *conn_ = nullptr;
    bool broken_ = false;
    std::unordered_map<const char *, std::string> prepared_;
    int names_ = 0; // statements named so far, prepared or not
};

} // namespace vserver::pg
