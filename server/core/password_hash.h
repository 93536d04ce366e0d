#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vserver {

// Cost of the salted Argon2id hash; the cost is kept in the hash text, so hashes made
// with different costs verify alike.
struct PasswordHashCost {
    unsigned long long operations;
    std::size_t memoryBytes;

    static PasswordHashCost interactive();
    // For tests only: fast and weak.
    static PasswordHashCost minimal();
};

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
std::string hashPassword(std::string_view password, PasswordHashCost cost);
bool verifyPassword(const std::string &hash, std::string_view password);

// A password a clerk can type: ten letters and digits, without look-alikes (0/o, 1/l/i).
std::string generatePassword();

// Random decimal digits, the first one not zero.
std::string generateDigits(std::size_t count);

} // namespace vserver
