#pragma once

// The service is not trusted to keep its texts short: a text it sends is cut before it
// reaches a label or an alert, so that laying it out never holds up the screen.

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

// Far more than a 320-point screen shows, and quick to lay out even as an alert's text.
inline constexpr std::size_t kLongestShownText = 4096;

// `text` as it is when it has at most `limit` characters; otherwise its first `limit - 1`
// characters and "…". A character is a UTF-8 sequence, never split; a byte that is not
// UTF-8 counts as one character.
std::string shownText(std::string_view text, std::size_t limit = kLongestShownText);

} // namespace service
