/*
 * Each outcome recolours and restarts one reusable frame and, where a factory gave a player,
 * sounds a tone. The frame is a child of the screen, which deletes it; the QPointer then turns
 * null and later outcomes only sound.
 */
#include "peripherals/feedback_player.h"

#include <QPainter>
#include <QTimer>

namespace peripherals {

namespace {
constexpr int kFlashMs = 350;
constexpr int kEdge = 6;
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
    // A second flash within 350 ms restarts the countdown, so the first one's timeout does not cut
    // it short.
    off_->start();
}

void EdgeFlash::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QPen pen(colour_, kEdge);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // The pen straddles its line, so the inset of 3 keeps all 6 pixels of the stroke inside the
    // widget.
    p.drawRect(QRectF(rect()).adjusted(kEdge / 2.0, kEdge / 2.0, -kEdge / 2.0, -kEdge / 2.0));
}

FeedbackPlayer::FeedbackPlayer(QWidget *screen, TonePlayerFactory tones)
    : flash_(new EdgeFlash(screen)), makeTones_(std::move(tones)) {}

FeedbackPlayer::~FeedbackPlayer() = default;

void FeedbackPlayer::give(Feedback feedback) {
    const bool good = feedback == Feedback::Good;
    if (flash_)
        flash_->flash(good ? QColor(0x2e, 0xcc, 0x71) : QColor(0xe7, 0x4c, 0x3c));
    // The audio output is looked for at the first outcome, not while the terminal starts.
    if (makeTones_) {
        tones_ = makeTones_();
        // Cleared even when no player came back, so the search is made only once.
        makeTones_ = nullptr;
    }
    if (tones_)
        tones_->play(feedback);
}

} // namespace peripherals
