/*
 * Collects characters that follow each other closely into a run and gives the run out as a code
 * when the suffix key ends it in time. Time comes only from the timestamps of the keys.
 */
#include "peripherals/scan_burst.h"

namespace peripherals {

namespace {
bool isSuffix(KeyKind kind, ScanSuffix suffix) {
    return (kind == KeyKind::Enter && suffix == ScanSuffix::Enter) ||
           (kind == KeyKind::Tab && suffix == ScanSuffix::Tab);
}
} // namespace

bool ScanBurstDetector::closeToLast(std::chrono::milliseconds at) const {
    // A clock that steps back counts as a gap: better a missed scan than a joined one.
    return lastAt_ && at >= *lastAt_ && at - *lastAt_ <= settings_.maxGap;
}

ScanVerdict ScanBurstDetector::press(const ScanKey &key) {
    ScanVerdict verdict;
    if (key.kind == KeyKind::Character && !key.text.empty()) {
        if (!closeToLast(key.at) || characters_ == 0) {
            burst_.clear();
            characters_ = 0;
            verdict.startsBurst = true;
        }
        burst_ += key.text;
        // Counts key presses, not bytes, so a multi-byte UTF-8 character adds one towards
        // minLength.
        ++characters_;
        lastAt_ = key.at;
        return verdict;
    }
    if (isSuffix(key.kind, settings_.suffix) && characters_ >= settings_.minLength &&
        closeToLast(key.at))
        verdict.code = burst_;
    // Runs with or without a code, so a second Enter can't deliver it again.
    reset();
    return verdict;
}

void ScanBurstDetector::reset() {
    burst_.clear();
    characters_ = 0;
    lastAt_.reset();
}

} // namespace peripherals
