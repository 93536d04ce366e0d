#pragma once

// A receipt as the bytes a thermal receipt printer takes (ESC/POS): initialise, Chinese
// character mode, the text in GB18030, line feeds, feed past the tear bar and cut.
// No Qt and no I/O, so the bytes are tested as they are.

#include <string>
#include <string_view>

namespace peripherals {

// UTF-8 to GB18030. Bytes that are not UTF-8 become "?"; the rest maps one to one.
std::string toGb18030(std::string_view utf8);

// The text as printable lines: CR LF and lone CR become LF, tabs a blank, and every other
// control character is dropped, so a text from the service cannot slip printer commands in.
std::string printableLines(std::string_view utf8);

// The whole print job for `utf8Text` (lines separated by LF).
std::string escposReceipt(std::string_view utf8Text);

} // namespace peripherals
