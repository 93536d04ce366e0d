#pragma once

// What a clerk hears and sees after a lookup or a consumption, without looking at the text:
// a voucher found or consumed is good news, anything else bad news. The terminal tells a sink;
// the real one plays a tone and flashes the screen's edge, tests record what they were told.

namespace peripherals {

enum class Feedback {
    Good, // a short high tone, a green edge
    Bad   // a low double tone, a red edge
};

class FeedbackSink {
public:
    virtual ~FeedbackSink() = default;
    virtual void give(Feedback feedback) = 0; // on the main thread
};

} // namespace peripherals
