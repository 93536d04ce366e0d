// The floor of any Qt Widgets terminal like this one: one 320 x 480 window showing one CJK
// label in the terminal's font over one picture (its background), nothing else.

#include "shown_signal.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

int main(int argc, char *argv[]) {
    (void)startup_bench::mainStarted;
    QApplication app(argc, argv);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(17);
    QApplication::setFont(font);

    QWidget window;
    window.setFixedSize(320, 480);
    QLabel picture(&window);
    picture.setGeometry(0, 0, 320, 640);
    picture.setScaledContents(true);
    picture.setPixmap(QPixmap(":/pictures/bg2.jpg"));
    QLabel label(QStringLiteral("终端编号"), &window);
    label.setGeometry(40, 100, 75, 40);

    startup_bench::FirstPaint shown([&label] { return &label; });
    app.installEventFilter(&shown);
    window.show();
    return app.exec();
}
