/*
 * Shows a fixed message that no camera can be used, with a cancel button as the only action.
 * Starting it goes straight to the NoCamera state, and settings made on its scanner are merely
 * recorded so they can be read back.
 */
#include "scan/unavailable_camera_reader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

bool UnavailableCameraReader::KeptSettings::setConfig(int symbology, int config, int value) {
    settings_.push_back({symbology, config, value});
    return true;
}

// Searches from the newest entry, since setConfig() appends without replacing: after the same
// setting is made with 1 and then 0, this returns 0.
int UnavailableCameraReader::KeptSettings::config(int symbology, int config) const {
    const auto last = std::find_if(settings_.rbegin(), settings_.rend(), [&](const ScanSetting &s) {
        return s.symbology == symbology && s.config == config;
    });
    return last == settings_.rend() ? -1 : last->value;
}

UnavailableCameraReader::UnavailableCameraReader(QWidget *parent) : CameraReader(parent) {
    panel_ = addProblemPanel();
    auto *title = addReaderText(panel_, 16, true);
    title->setObjectName(QStringLiteral("readerProblemTitle"));
    title->setText(tr("未找到可用的摄像头"));
    auto *reason = addReaderText(panel_, 12);
    reason->setObjectName(QStringLiteral("readerProblemReason"));
    reason->setText(tr("这台终端的读码组件没有装好，摄像头用不了。请手动输入券号。"));
    auto *column = new QVBoxLayout(panel_);
    column->setContentsMargins(20, 40, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(reason);
    column->addStretch(1);

    auto *cancel = new QPushButton(tr("取消"));
    cancel->setObjectName(QStringLiteral("readerCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(true); });
    bar_ = addBar({cancel});
}

void UnavailableCameraReader::startSource() {
    setState(State::NoCamera);
}

void UnavailableCameraReader::resizeEvent(QResizeEvent *event) {
    CameraReader::resizeEvent(event);
    // The bar keeps its full height as long as it fits. In a window lower than kBarHeight the
    // panel shrinks to 0 and the bar takes what there is, so no height goes negative.
    const int content = std::max(0, height() - kBarHeight);
    panel_->setGeometry(0, 0, width(), content);
    bar_->setGeometry(0, content, width(), height() - content);
}
