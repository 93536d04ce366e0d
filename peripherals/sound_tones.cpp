#include "peripherals/sound_tones.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>

namespace peripherals {

namespace {

// Qt's PulseAudio backend warns on the console when there is no sound server; a counter
// without speakers is normal, so those lines are dropped while the output is looked for.
QtMessageHandler forwardTo = nullptr;
void dropSoundServerWarnings(QtMsgType type, const QMessageLogContext &context,
                             const QString &text) {
    if (text.startsWith(QLatin1String("PulseAudioService:")))
        return;
    if (forwardTo)
        forwardTo(type, context, text);
    else
        qt_message_output(type, context, text); // not reached: the default handler is never null
}

QAudioDevice defaultOutputQuietly() {
    forwardTo = qInstallMessageHandler(dropSoundServerWarnings);
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    qInstallMessageHandler(forwardTo);
    return device;
}

std::unique_ptr<QSoundEffect> tone(const QAudioDevice &device, const char *file) {
    auto effect = std::make_unique<QSoundEffect>(device);
    effect->setSource(QUrl(QStringLiteral("qrc:/tones/") + QLatin1String(file)));
    effect->setVolume(0.8f);
    return effect;
}

} // namespace

std::unique_ptr<SoundTones> SoundTones::onDefaultOutput() {
    const QAudioDevice device = defaultOutputQuietly();
    if (device.isNull())
        return nullptr;
    std::unique_ptr<SoundTones> tones(new SoundTones);
    tones->good_ = tone(device, "good.wav");
    tones->bad_ = tone(device, "bad.wav");
    return tones;
}

SoundTones::~SoundTones() = default;

void SoundTones::play(Feedback feedback) {
    if (QSoundEffect *effect = feedback == Feedback::Good ? good_.get() : bad_.get())
        effect->play();
}

} // namespace peripherals
