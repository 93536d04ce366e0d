#include "toolkit/toolkit.h"

#include "toolkit/accessibility.h"
#include "toolkit/eliding_label.h"
#include "toolkit/picture_caption.h"

#include <QEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QPalette>
#include <QPixmapCache>

namespace toolkit {

QColor white() {
    return Qt::white;
}
QColor black() {
    return Qt::black;
}
QColor clear() {
    return Qt::transparent;
}
QColor lightGrey() {
    return QColor(170, 170, 170);
}
QColor red() {
    return Qt::red;
}
QColor green() {
    return Qt::green;
}

namespace {
template <class W> W *place(W *w, const QRect &frame) {
    w->setGeometry(frame);
    w->show();
    w->raise(); // a later addition lies above an earlier one
    return w;
}
} // namespace

QLabel *addLabel(QWidget *parent, const QRect &frame, const QString &text) {
    auto *label = new ElidingLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    return place(label, frame);
}

QLineEdit *addTextField(QWidget *parent, const QRect &frame) {
    auto *field = new QLineEdit(parent);
    field->setFrame(false);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return place(field, frame);
}

namespace {
// Reached with Tab only, so a tap never leaves a focused button behind; Space presses it as
// any button, and so does Return, as a dialog's buttons do.
class RoundedRectButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            if (!event->isAutoRepeat())
                click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};
} // namespace

QPushButton *addRoundedRectButton(QWidget *parent, const QRect &frame, const QString &title) {
    auto *button = new RoundedRectButton(title, parent);
    button->setObjectName("roundedRect");
    button->setFocusPolicy(Qt::TabFocus);
    return place(button, frame);
}

QLabel *addImageView(QWidget *parent, const QRect &frame, const QString &name) {
    auto *view = new QLabel(parent);
    setDecorative(view); // the button beneath it carries the name
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setScaledContents(true);
    view->setObjectName(name);
    setImage(view, name);
    return place(view, frame);
}

QFrame *addPanel(QWidget *parent, const QRect &frame) {
    auto *panel = new QFrame(parent);
    panel->setAutoFillBackground(true);
    return place(panel, frame);
}

namespace {
// Pictures are PNGs, but for the opaque background, which is a JPEG.
QString pictureFile(const QString &name) {
    if (name.endsWith(".png") || name.endsWith(".jpg"))
        return name;
    if (QFile::exists(":/pictures/" + name + ".png"))
        return name + ".png";
    return name + ".jpg";
}
} // namespace

QPixmap picture(const QString &name) {
    const QString file = pictureFile(name);
    QPixmap pixmap;
    const QString key = "picture:" + file;
    if (!QPixmapCache::find(key, &pixmap)) {
        // Read as an image and handed over whole: QPixmap::load would keep a second copy in
        // the pixmap cache under its own key, and setting the ratio on that shared pixmap
        // would make a third (the background alone is 3 MiB a copy).
        QImage image(":/pictures/" + file);
        image.setDevicePixelRatio(2.0); // drawn at twice the frame size
        pixmap = QPixmap::fromImage(std::move(image));
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

void setImage(QLabel *imageView, const QString &name) {
    if (!imageView)
        return;
    imageView->setPixmap(picture(name));
    imageView->setProperty("imageName", name);
    captionPicture(imageView, name);
}

void setTextColor(QWidget *w, const QColor &c) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

void setBackground(QWidget *w, const QColor &c) {
    if (qobject_cast<QLineEdit *>(w)) {
        // Text fields draw their own base; a style sheet is what reliably colours it.
        w->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; }")
                             .arg(c.name(QColor::HexArgb)));
        return;
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
    w->setAutoFillBackground(c.alpha() != 0);
}

void setSystemFont(QWidget *w, int points) {
    QFont f = w->font();
    f.setPixelSize(points); // layout points are the window's logical pixels
    w->setFont(f);
}

void setLines(QLabel *label, int lines) {
    label->setWordWrap(lines > 1);
}

void setAlpha(QWidget *w, qreal alpha) {
    if (alpha >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(alpha);
    w->setGraphicsEffect(effect);
}

namespace {
// Deletes the view it watches once that view is hidden (only then: a view still on screen,
// like the busy overlay of a lookup still running, goes when its worker hides it).
class ReleaseOnceHidden final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::HideToParent)
            watched->deleteLater();
        return false;
    }
};
} // namespace

void retire(QWidget *old) {
    if (!old)
        return;
    if (old->isHidden()) {
        old->deleteLater();
        return;
    }
    old->installEventFilter(new ReleaseOnceHidden(old));
}

void hide(QWidget *w) {
    if (w)
        w->hide();
}

void show(QWidget *w) {
    if (w)
        w->show();
}

void setEnabled(QWidget *w, bool enabled) {
    if (w)
        w->setEnabled(enabled);
}

void raise(QWidget *w) {
    if (w)
        w->raise();
}

} // namespace toolkit
