#include "feedback_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QSoundEffect>
#include <QTimer>

namespace peripherals {

namespace {
constexpr int kFlashMs = 350;
constexpr int kEdge = 6;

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

EdgeFlash::EdgeFlash(QWidget *screen) : QWidget(screen), off_(new QTimer(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    off_->setSingleShot(true);
    off_->setInterval(kFlashMs);
    connect(off_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void EdgeFlash::flash(const QColor &colour) {
    colour_ = colour;
    setGeometry(parentWidget()->rect());
    show();
    raise(); // above whatever screen or alert panel was added since
    update();
    off_->start();
}

void EdgeFlash::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QPen pen(colour_, kEdge);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.drawRect(QRectF(rect()).adjusted(kEdge / 2.0, kEdge / 2.0, -kEdge / 2.0, -kEdge / 2.0));
}

FeedbackPlayer::FeedbackPlayer(QWidget *screen, bool quiet) : flash_(new EdgeFlash(screen)) {
    if (quiet)
        return;
    // A machine without an audio output plays nothing and says nothing.
    const QAudioDevice device = defaultOutputQuietly();
    if (device.isNull())
        return;
    good_ = tone(device, "good.wav");
    bad_ = tone(device, "bad.wav");
}

FeedbackPlayer::~FeedbackPlayer() = default;

void FeedbackPlayer::give(Feedback feedback) {
    const bool good = feedback == Feedback::Good;
    if (flash_)
        flash_->flash(good ? QColor(0x2e, 0xcc, 0x71) : QColor(0xe7, 0x4c, 0x3c));
    if (QSoundEffect *effect = good ? good_.get() : bad_.get())
        effect->play();
}

} // namespace peripherals
