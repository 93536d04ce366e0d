#pragma once

#include "peripherals/tone_player.h"

#include <memory>

class QSoundEffect;

namespace peripherals {

// The built-in tones (":/tones/") on the default audio output.
class SoundTones final : public TonePlayer {
public:
    // Null when the machine has no audio output: it plays nothing and says nothing.
    static std::unique_ptr<SoundTones> onDefaultOutput();
    ~SoundTones() override;
    void play(Feedback feedback) override;

private:
    SoundTones() = default;
    std::unique_ptr<QSoundEffect> good_, bad_;
};

} // namespace peripherals
