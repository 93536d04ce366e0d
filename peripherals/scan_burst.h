#pragma once

// Tells a hand-held scanner typing a code from a person typing: a scanner in keyboard mode
// sends the characters of a code within a few milliseconds of each other and ends them with
// Enter (or Tab). Timestamps in, codes out; nothing here knows a key event or a widget.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace peripherals {

enum class ScanSuffix { Enter, Tab };

struct ScanBurstSettings {
    std::chrono::milliseconds maxGap{50}; // between two keys of one burst, suffix included
    std::size_t minLength = 4;            // characters before the suffix
    ScanSuffix suffix = ScanSuffix::Enter;
};

enum class KeyKind {
    Character, // text the key types (UTF-8)
    Enter,
    Tab,
    Other // any other key: it ends a burst without a code
};

struct ScanKey {
    KeyKind kind = KeyKind::Other;
    std::string text; // for Character
    std::chrono::milliseconds at{0};
};

struct ScanVerdict {
    bool startsBurst = false;        // this key began a new run of characters
    std::optional<std::string> code; // the suffix key ended a scan: its code
};

class ScanBurstDetector {
public:
    explicit ScanBurstDetector(ScanBurstSettings settings = {}) : settings_(settings) {}

    ScanVerdict press(const ScanKey &key);
    // Forgets the run so far (a screen changed, a field was cleared).
    void reset();

    const ScanBurstSettings &settings() const { return settings_; }

private:
    bool closeToLast(std::chrono::milliseconds at) const;

    ScanBurstSettings settings_;
    std::string burst_;
    std::size_t characters_ = 0;
    std::optional<std::chrono::milliseconds> lastAt_;
};

} // namespace peripherals
