#pragma once

#include <string>

namespace vserver {

// Writes `text` as a QR code PNG (8 pixels a module, a four-module quiet zone).
// False when the text cannot be encoded or the file cannot be written.
bool writeQrPng(const std::string &text, const std::string &path);

} // namespace vserver
