#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vserver::management {

// A form's single-use token: a fresh nonce and a MAC of it under the session's secret, so only
// a page of this session can make one; the store remembers the nonces used. Nothing is
// written when a page is shown.
std::string makeFormToken(std::string_view sessionSecret);
// The nonce of a token this session made; nothing for any other text.
std::optional<std::string> formTokenNonce(std::string_view token, std::string_view sessionSecret);

// The login form's token, bound to the pre-session cookie the form came with: another site
// can neither read that cookie nor have the browser send it (SameSite=Strict).
std::string loginFormToken(std::string_view preSessionCookie);
bool looksLikeCookieValue(std::string_view text);

} // namespace vserver::management
