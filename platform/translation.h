#pragma once

// The language of the screens. Chinese is the language the texts are written in; English comes
// from the translation compiled into the program.

#include <QString>

namespace platform {

// "en" or "zh". Replaces the language installed before; false when there is no translation
// for `language` (the texts then stay Chinese).
bool useLanguage(const QString &language);

} // namespace platform
