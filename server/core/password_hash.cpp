#include "server/core/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace vserver {

namespace {

void ensureSodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

PasswordHashCost PasswordHashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHashCost PasswordHashCost::terminal() {
    return {4, std::size_t{9} << 20};
}

PasswordHashCost PasswordHashCost::minimal() {
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

std::string hashPassword(std::string_view password, PasswordHashCost cost) {
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.operations,
                              cost.memoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool verifyPassword(const std::string &hash, std::string_view password) {
    ensureSodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool needsRehash(const std::string &hash, PasswordHashCost cost) {
    ensureSodium();
    return crypto_pwhash_str_needs_rehash(hash.c_str(), cost.operations, cost.memoryBytes) != 0;
}

std::string generatePassword() {
    ensureSodium();
    static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";
    std::string password(10, ' ');
    for (char &c : password)
        c = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return password;
}

std::string generateDigits(std::size_t count) {
    ensureSodium();
    std::string digits(count, '0');
    for (std::size_t i = 0; i < count; ++i)
        digits[i] = static_cast<char>(
            '0' + (i == 0 ? 1 + randombytes_uniform(9) : randombytes_uniform(10)));
    return digits;
}

} // namespace vserver
