#pragma once

#include "postgres_cluster.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace vserver::test {

// A database file in a fresh directory (under the temporary directory unless told), removed
// afterwards.
class TempDatabase final {
public:
    explicit TempDatabase(
        const std::filesystem::path &base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "voucher-server-test-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~TempDatabase() { std::filesystem::remove_all(dir_); }
    std::string path() const { return (dir_ / "vouchers.db").string(); }
    std::filesystem::path dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// The store backends every shared test table runs against.
enum class Backend { sqlite, postgres };

inline std::string backendName(Backend backend) {
    return backend == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

inline void PrintTo(Backend backend, std::ostream *out) {
    *out << backendName(backend);
}

// The place of a fresh, empty store: a file in a temporary directory, or a new database in
// the test run's PostgreSQL cluster. Gone afterwards.
class StoreLocation final {
public:
    explicit StoreLocation(Backend backend) {
        if (backend == Backend::postgres)
            server_.emplace();
    }
    // What --db takes.
    std::string location() const { return server_ ? server_->uri() : file_.path(); }

private:
    TempDatabase file_;
    std::optional<PostgresDatabase> server_;
};

} // namespace vserver::test
