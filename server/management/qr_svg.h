#pragma once

#include <string>

namespace vserver::management {

// A QR code of `text` as an inline SVG picture (one path, a four-module quiet zone), which
// prints sharp at any size. Empty when the text cannot be encoded.
std::string qrSvg(const std::string &text);

} // namespace vserver::management
