#include "scan/camera_reader.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPropertyAnimation>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSlideInMs = 250;
constexpr int kSlideOutMs = 200;

// The reader's colours, chosen for contrast: white on the black bar (21:1) and on the dark
// panel (14.7:1); the focused control has a 2-point light blue outline (9.6:1 on black).
const char *const kReaderLook =
    "QLabel { color: #ffffff; }"
    "ReaderHelp QLabel, QFileDialog QLabel { color: #000000; }"
    "QPushButton#readerFromPicture { color: #000000; background: #e8e8e8; "
    "  border: 2px solid #e8e8e8; border-radius: 6px; padding: 4px 12px; font-size: 16px; }"
    "QPushButton#readerFromPicture:focus { border: 2px solid #64b5f6; }"
    "QPushButton#readerFromPicture:pressed { background: #bdbdbd; }";

// The readers presented and not yet deleted, oldest first (main thread only).
std::vector<CameraReader *> &presentedReaders() {
    static std::vector<CameraReader *> readers;
    return readers;
}

} // namespace

CameraReader::CameraReader(QWidget *parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setStyleSheet(QString::fromLatin1(kReaderLook));
    // Its controls take the focus, not the reader: a focusable reader would be a nameless
    // stop between them.
    setFocusPolicy(Qt::NoFocus);
    hide();
}

CameraReader::~CameraReader() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    auto &presented = presentedReaders();
    presented.erase(std::remove(presented.begin(), presented.end(), this), presented.end());
}

void CameraReader::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        dismiss(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CameraReader::eventFilter(QObject *watched, QEvent *event) {
    // Installed on the application while presented: every event passes here, so anything
    // but the three kinds that matter leaves at once.
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress)
        return readerKey(watched, static_cast<QKeyEvent *>(event));
    if (type != QEvent::ChildAdded && type != QEvent::ZOrderChange && type != QEvent::Resize)
        return false;
    QWidget *root = parentWidget();
    if (dismissing_ || !root)
        return false;
    if (watched == root) {
        if (type == QEvent::Resize)
            setGeometry(root->rect());
        // The screen beneath goes on being built, and raised element by element, while the
        // reader is up: none of it may come over the reader.
        // A reader presented later goes over this one, though.
        if (type == QEvent::ChildAdded &&
            !qobject_cast<CameraReader *>(static_cast<QChildEvent *>(event)->child()))
            keepOnTop();
    } else if (type == QEvent::ZOrderChange && watched->parent() == root &&
               !qobject_cast<CameraReader *>(watched)) {
        keepOnTop();
    }
    return false;
}

bool CameraReader::readerKey(QObject *receiver, QKeyEvent *key) {
    if (dismissing_ || !isVisible())
        return false;
    auto *target = qobject_cast<QWidget *>(receiver);
    QWidget *root = parentWidget();
    // The reader's own elements, or the window itself when nothing has the focus and this
    // reader is the topmost.
    const bool mine =
        target && (isAncestorOf(target) ||
                   (root && target == root->window() && !target->focusWidget() &&
                    !presentedReaders().empty() && presentedReaders().back() == this));
    if (!mine)
        return false;
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) {
        dismiss(true);
        return true;
    }
    return false;
}

namespace {
// Return presses the reader's buttons as Space does. Watched on each button, after the
// application's own filters: a hand-held scanner ending its code with Return still sees it.
class ReturnPresses final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!key->isAutoRepeat())
            static_cast<QPushButton *>(watched)->click();
        return true;
    }
};
} // namespace

void CameraReader::focusFirstControl() {
    // Its controls in reading order: rows from the top, left to right within a row.
    QList<QWidget *> controls;
    for (QWidget *w : findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            controls << w;
    if (controls.isEmpty())
        return;
    const auto at = [this](const QWidget *w) { return w->mapTo(this, QPoint(0, 0)); };
    const QWidget *first = *std::min_element(
        controls.begin(), controls.end(), [&](const QWidget *a, const QWidget *b) {
            const int ay = at(a).y() + a->height() / 2;
            const int by = at(b).y() + b->height() / 2;
            if (std::abs(ay - by) * 2 < std::min(a->height(), b->height()))
                return at(a).x() < at(b).x();
            return ay < by;
        });
    const_cast<QWidget *>(first)->setFocus(Qt::OtherFocusReason);
}

void CameraReader::keepOnTop() {
    // Every reader over the root does this; raising them all in the order they were
    // presented keeps a later one over an earlier one. They are few, and nothing here walks
    // the root's other children, however many the screens have made.
    QWidget *root = parentWidget();
    QList<CameraReader *> readers;
    for (CameraReader *reader : presentedReaders())
        if (reader->parentWidget() == root)
            readers << reader;
    const QObjectList &stack = root->children();
    if (stack.size() >= readers.size() &&
        std::equal(readers.rbegin(), readers.rend(), stack.rbegin()))
        return; // already the topmost, in order
    for (CameraReader *reader : readers)
        reader->raise();
}

void CameraReader::presentOver(QWidget *root, bool animated) {
    if (!root || state_ != State::Hidden || dismissing_)
        return;
    setParent(root);
    setGeometry(root->rect());
    presentedReaders().push_back(this);
    // One filter on the application sees the root and all its children, old and new, at a
    // cost that does not grow with their number.
    qApp->installEventFilter(this);
    auto *returnPresses = new ReturnPresses(this);
    for (QPushButton *button : findChildren<QPushButton *>())
        button->installEventFilter(returnPresses);
    show();
    raise();
    if (animated) {
        move(0, root->height());
        slideTo(QPoint(0, 0), kSlideInMs, false);
    }
    startSource();
    focusFirstControl();
}

void CameraReader::dismiss(bool animated) {
    if (dismissing_)
        return;
    dismissing_ = true;
    state_ = State::Done;
    stopSource();
    qApp->removeEventFilter(this);
    emit dismissed();
    QWidget *root = parentWidget();
    if (!animated || !root || !isVisible()) {
        if (slide_)
            slide_->stop();
        hide();
        deleteLater();
        return;
    }
    slideTo(QPoint(0, root->height()), kSlideOutMs, true);
}

void CameraReader::handOver(const ReaderInfo &info) {
    if (delegate_)
        delegate_->imagePickerController_didFinishPickingMediaWithInfo(this, info);
    else
        dismiss(true);
}

void CameraReader::slideTo(QPoint end, int ms, bool thenDelete) {
    if (slide_)
        slide_->stop();
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(ms);
    slide->setEndValue(end);
    slide->setEasingCurve(thenDelete ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
    if (thenDelete) {
        connect(slide, &QPropertyAnimation::finished, this, [this] {
            hide();
            deleteLater();
        });
    }
    slide_ = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *CameraReader::addProblemPanel() {
    auto *panel = new QWidget(this);
    problemPanel_ = panel;
    panel->setObjectName(QStringLiteral("readerProblem"));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    pal.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(pal);
    return panel;
}

QString CameraReader::problemText() const {
    if (state() != State::NoCamera || !problemPanel_)
        return QString();
    QStringList lines;
    for (const QLabel *label : problemPanel_->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (!label->isHidden() && !label->text().isEmpty())
            lines << label->text();
    }
    return lines.join(QLatin1Char('\n'));
}

QLabel *CameraReader::addReaderText(QWidget *parent, int pointSize, bool bold) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QWidget *CameraReader::addBar(const QList<QPushButton *> &startButtons, QPushButton *endButton) {
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("readerBar"));
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Qt::black);
    bar->setPalette(pal);

    const QString look = QStringLiteral("QPushButton { color: white; background: transparent; "
                                        "border: 2px solid transparent; font-size: 16px; "
                                        "padding: 0 16px; }"
                                        "QPushButton:focus { border: 2px solid #64b5f6; }"
                                        "QPushButton:pressed { color: #bdbdbd; }");
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    QList<QPushButton *> buttons = startButtons;
    if (endButton)
        buttons.append(endButton);
    for (QPushButton *button : buttons) {
        button->setStyleSheet(look);
        button->setFocusPolicy(Qt::TabFocus); // Tab reaches it; a tap leaves no focus
        button->setMinimumHeight(kBarHeight);
        if (button != endButton)
            row->addWidget(button);
    }
    row->addStretch(1);
    if (endButton)
        row->addWidget(endButton);
    return bar;
}
