/*
 * Gives each store failure its fixed words and puts them in front of the exception's message:
 * `locked` with the detail "busy" makes what() return "database locked: busy".
 */
#include "server/store/store_error.h"

namespace vserver {

std::string_view describe(StoreFailure failure) {
    switch (failure) {
    case StoreFailure::diskFull:
        return "disk full";
    case StoreFailure::locked:
        return "database locked";
    case StoreFailure::readOnly:
        return "read-only";
    case StoreFailure::connectionLost:
        return "connection lost";
    case StoreFailure::ioError:
        return "I/O error";
    case StoreFailure::corrupt:
        return "database corrupt";
    case StoreFailure::cannotOpen:
        return "cannot open database";
    case StoreFailure::schema:
        return "schema mismatch";
    case StoreFailure::other:
        // Without a default label a compiler can warn about an enumerator that has no words yet;
        // `other` shares the general words below.
        break;
    }
    return "store error";
}

StoreError::StoreError(StoreFailure failure, const std::string &detail)
    : std::runtime_error(std::string(describe(failure)) + ": " + detail), failure_(failure),
      detail_(detail) {}

} // namespace vserver
