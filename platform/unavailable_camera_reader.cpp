/*
 * A CameraReader for a terminal without a usable camera: starting it only sets the NoCamera state.
 * The constructor builds a dark message panel and a bar with a cancel button, resizeEvent places
 * the two, and problemText reads the message back from the panel's labels. Settings are merely
 * remembered, so callers can set and query them as usual.
 */
#include "platform/unavailable_camera_reader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel *wrappedLabel(QWidget *parent, const QString &text, int pointSize, bool bold) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text, so that characters such as < in a message are shown and not taken as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

// Settings are appended, never replaced, and config() searches from the end so that the latest
// wins. After setting a pair to 0 and then to 7 it returns 7; a pair that was never set gives -1.
bool UnavailableCameraReader::KeptSettings::setConfig(int symbology, int config, int value) {
    m_settings.push_back({symbology, config, value});
    return true;
}

int UnavailableCameraReader::KeptSettings::config(int symbology, int config) const {
    const auto last =
        std::find_if(m_settings.rbegin(), m_settings.rend(), [&](const ScanSetting &s) {
            return s.symbology == symbology && s.config == config;
        });
    return last == m_settings.rend() ? -1 : last->value;
}

UnavailableCameraReader::UnavailableCameraReader(QWidget *parent) : CameraReader(parent) {
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("readerProblem"));
    // Without this a child widget does not paint its own background, and the palette's Window
    // colour would have no effect.
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_panel->setPalette(pal);
    auto *title = wrappedLabel(m_panel, tr("未找到可用的摄像头"), 16, true);
    title->setObjectName(QStringLiteral("readerProblemTitle"));
    auto *reason = wrappedLabel(
        m_panel, tr("这台终端的读码组件没有装好，摄像头用不了。请手动输入券号。"), 12, false);
    reason->setObjectName(QStringLiteral("readerProblemReason"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 40, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(reason);
    column->addStretch(1);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("readerBar"));
    m_bar->setAutoFillBackground(true);
    QPalette barPal = m_bar->palette();
    barPal.setColor(QPalette::Window, Qt::black);
    m_bar->setPalette(barPal);
    auto *cancel = new QPushButton(tr("取消"), m_bar);
    cancel->setObjectName(QStringLiteral("readerCancel"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; "
                                         "border: none; font-size: 16px; padding: 0 16px; }"
                                         "QPushButton:pressed { color: #aaaaaa; }"));
    // Clicking the button leaves the keyboard focus where it was.
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setMinimumHeight(kBarHeight);
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(true); });
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(cancel);
    row->addStretch(1);
}

void UnavailableCameraReader::startSource() {
    setState(State::NoCamera);
}

void UnavailableCameraReader::resizeEvent(QResizeEvent *event) {
    CameraReader::resizeEvent(event);
    // The bar takes the bottom kBarHeight points. If the widget is lower than that, the panel
    // shrinks to nothing and the bar gets the whole height.
    const int content = std::max(0, height() - kBarHeight);
    m_panel->setGeometry(0, 0, width(), content);
    m_bar->setGeometry(0, content, width(), height() - content);
}

QString UnavailableCameraReader::problemText() const {
    if (state() != State::NoCamera)
        return QString();
    QStringList lines;
    // The labels come in the order they were created, so the title is the first line and the
    // reason the second.
    for (const QLabel *label : m_panel->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        lines << label->text();
    return lines.join(QLatin1Char('\n'));
}
