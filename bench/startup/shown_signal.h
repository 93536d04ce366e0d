#pragma once

// What both start-up probes do once their screen is on show: one line on stdout with the
// resident memory at that moment (in all, and its anonymous and file-backed parts), then a
// quick exit. The benchmark times the line.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace startup_bench {

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
inline long statusKiB(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

inline const auto mainStarted = std::chrono::steady_clock::now();

inline double msInMain() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mainStarted)
        .count();
}

// Moments on the way, reported with the line ("name=ms" each).
inline std::string &marks() {
    static std::string text;
    return text;
}
inline void mark(const char *name) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %s=%.2f", name, msInMain());
    marks() += buffer;
}

// Watches every paint: the first one of the widget that `target` names is the moment the
// screen is shown, drawn and all.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(std::function<QWidget *()> target) : target(std::move(target)) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        // The first event that reaches the widget once its field names it: the screen is built.
        if (watched == target() && !builtSeen) {
            builtSeen = true;
            mark("built_ms");
        }
        if (event->type() == QEvent::Paint && watched == target() && !reported) {
            reported = true;
            const double inMain = msInMain();
            // A paint in progress; report right after it has been drawn.
            QMetaObject::invokeMethod(
                qApp,
                [inMain] {
                    std::printf("shown rss_kib=%ld hwm_kib=%ld main_ms=%.2f%s anon_kib=%ld "
                                "file_kib=%ld\n",
                                statusKiB("VmRSS"), statusKiB("VmHWM"), inMain, marks().c_str(),
                                statusKiB("RssAnon"), statusKiB("RssFile"));
                    std::fflush(stdout);
                    _exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<QWidget *()> target;
    bool builtSeen = false;
    bool reported = false;
};

} // namespace startup_bench
