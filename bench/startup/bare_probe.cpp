// The floor of any Qt Widgets terminal: one 320 x 480 window shown, nothing else.

#include "shown_signal.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
    (void)startup_bench::mainStarted;
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(320, 480);
    startup_bench::FirstPaint shown([&window] { return &window; });
    app.installEventFilter(&shown);
    window.show();
    return app.exec();
}
