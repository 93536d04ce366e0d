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

    // For passwords people may choose or keep: 64 MiB, 2 passes (about 130 ms a check).
    static PasswordHashCost interactive();
    // For terminal passwords, which the server generates (about 49 bits: ten of 31 signs):
    // 9 MiB, 4 passes (about 20 ms), a cost rated as strong as 19 MiB with 2 passes, so that
    // two hash threads check hundreds of terminals' first logins after a restart within
    // seconds. Finding one by guessing still takes some 250,000 processor-years on average.
    static PasswordHashCost terminal();
    // For tests only: fast and weak.
    static PasswordHashCost minimal();
};

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
std::string hashPassword(std::string_view password, PasswordHashCost cost);
bool verifyPassword(const std::string &hash, std::string_view password);
// Whether a hash was made with another algorithm or cost than `cost`.
bool needsRehash(const std::string &hash, PasswordHashCost cost);

// A password a clerk can type: ten letters and digits, without look-alikes (0/o, 1/l/i).
std::string generatePassword();

// Random decimal digits, the first one not zero.
std::string generateDigits(std::size_t count);

} // namespace vserver
