#pragma once

#include "peripherals/feedback.h"

#include <functional>
#include <memory>

namespace peripherals {

// Plays the tone of an outcome. The real one needs Qt Multimedia and an audio output, so the
// terminal makes it the first time it has something to say, not at start-up.
class TonePlayer {
public:
    virtual ~TonePlayer() = default;
    virtual void play(Feedback feedback) = 0; // on the main thread
};

// Makes the tone player; null when there is nothing to play on.
using TonePlayerFactory = std::function<std::unique_ptr<TonePlayer>()>;

} // namespace peripherals
