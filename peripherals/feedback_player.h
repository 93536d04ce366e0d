#pragma once

// The feedback a clerk gets: the tone (unless quiet, and only where there is audio) and a
// brief coloured flash around the edge of the screen.

#include "peripherals/feedback.h"
#include "peripherals/tone_player.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTimer;

namespace peripherals {

// A frame over the whole of `screen` that takes no taps and hides itself again.
class EdgeFlash final : public QWidget {
    Q_OBJECT
public:
    explicit EdgeFlash(QWidget *screen);
    void flash(const QColor &colour);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor colour_;
    QTimer *off_;
};

class FeedbackPlayer final : public FeedbackSink {
public:
    // The tones are made at the first outcome; without a factory (quiet) there are none.
    FeedbackPlayer(QWidget *screen, TonePlayerFactory tones);
    ~FeedbackPlayer() override;
    void give(Feedback feedback) override;

private:
    QPointer<EdgeFlash> flash_;
    TonePlayerFactory makeTones_;
    std::unique_ptr<TonePlayer> tones_; // absent when quiet or without audio
};

} // namespace peripherals
