#include "scan/unavailable_camera_reader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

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
    m_panel = addProblemPanel();
    auto *title = addReaderText(m_panel, 16, true);
    title->setObjectName(QStringLiteral("readerProblemTitle"));
    title->setText(tr("未找到可用的摄像头"));
    auto *reason = addReaderText(m_panel, 12);
    reason->setObjectName(QStringLiteral("readerProblemReason"));
    reason->setText(tr("这台终端的读码组件没有装好，摄像头用不了。请手动输入券号。"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(20, 40, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(reason);
    column->addStretch(1);

    auto *cancel = new QPushButton(tr("取消"));
    cancel->setObjectName(QStringLiteral("readerCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(true); });
    m_bar = addBar({cancel});
}

void UnavailableCameraReader::startSource() {
    setState(State::NoCamera);
}

void UnavailableCameraReader::resizeEvent(QResizeEvent *event) {
    CameraReader::resizeEvent(event);
    const int content = std::max(0, height() - kBarHeight);
    m_panel->setGeometry(0, 0, width(), content);
    m_bar->setGeometry(0, content, width(), height() - content);
}
