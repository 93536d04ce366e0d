#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vserver {

// Why the store could not do what it was asked. The HTTP layer writes the reason into the
// access line of the 500 it answers, so an operator sees a full disk without a debugger.
enum class StoreFailure {
    diskFull,
    locked,         // another process holds the database's lock past the wait
    readOnly,       // the file, its directory or the file system refuses writes
    connectionLost, // a database server went away
    ioError,
    corrupt,
    cannotOpen,
    schema, // written by a newer release, or not a database of this service
    other,
};

// Short words for a log line: "disk full", "database locked", ...
std::string_view describe(StoreFailure failure);

// The one exception every store backend throws for a failure of its database.
class StoreError final : public std::runtime_error {
public:
    StoreError(StoreFailure failure, const std::string &detail);

    StoreFailure failure() const { return failure_; }
    std::string_view reason() const { return describe(failure_); }
    // What the database said, without the reason in front.
    const std::string &detail() const { return detail_; }

private:
    StoreFailure failure_;
    std::string detail_;
};

} // namespace vserver
