/*
 * Makes and checks form tokens without storing them. A token is a nonce followed by a keyed hash
 * of it, so formTokenNonce can recompute the hash from the session secret and compare. Login forms
 * have no session yet and use a hash keyed by the pre-session cookie instead.
 */
#include "server/management/form_tokens.h"

#include "server/core/request_values.h"
#include "server/management/operator_sessions.h"

#include <sodium.h>

#include <stdexcept>

namespace vserver::management {

namespace {

constexpr std::size_t kNonceHex = 32;

std::string hex(const unsigned char *bytes, std::size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, size);
    out.pop_back();
    return out;
}

// The domain is hashed before the text, which keeps "form:" and "login:" tokens apart even under
// the same key.
std::string mac(std::string_view key, std::string_view domain, std::string_view text) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_state state;
    // Keys longer than the hash takes are digested first.
    unsigned char k[crypto_generichash_KEYBYTES];
    // Digesting gives a key of fixed size whatever the length of the secret.
    crypto_generichash(k, sizeof k, reinterpret_cast<const unsigned char *>(key.data()), key.size(),
                       nullptr, 0);
    crypto_generichash_init(&state, k, sizeof k, sizeof digest);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(domain.data()),
                              domain.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(text.data()),
                              text.size());
    crypto_generichash_final(&state, digest, sizeof digest);
    return hex(digest, sizeof digest);
}

} // namespace

std::string makeFormToken(std::string_view sessionSecret) {
    const std::string nonce = randomToken().substr(0, kNonceHex);
    return nonce + mac(sessionSecret, "form:", nonce);
}

std::optional<std::string> formTokenNonce(std::string_view token, std::string_view sessionSecret) {
    // The exact length is checked first, so both substr calls below stay in range. An empty secret
    // is refused, since anyone could compute a hash under it.
    if (token.size() != kNonceHex + 2 * crypto_generichash_BYTES || !isLowerHex(token) ||
        sessionSecret.empty())
        return std::nullopt;
    const std::string_view nonce = token.substr(0, kNonceHex);
    if (!sameToken(token.substr(kNonceHex), mac(sessionSecret, "form:", nonce)))
        return std::nullopt;
    return std::string(nonce);
}

std::string loginFormToken(std::string_view preSessionCookie) {
    return mac(preSessionCookie, "login:", "");
}

// The shape of randomToken's result: 32 bytes as 64 lowercase hex digits.
bool looksLikeCookieValue(std::string_view text) {
    return text.size() == 64 && isLowerHex(text);
}

} // namespace vserver::management
