#include "scan/live_camera_reader.h"

#include "scan/camera_frame.h"
#include "scan/camera_view.h"
#include "scan/reader_help.h"

#include <QCamera>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QSize kFrameSize(640, 480);
// A camera that opens but sends nothing would otherwise leave a black picture for good.
constexpr int kFirstFrameMs = 4000;

// Formats whose luma the decoder can read in place come first, JPEG last.
int formatRank(QVideoFrameFormat::PixelFormat format) {
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_NV12:
    case F::Format_NV21:
    case F::Format_YUV420P:
    case F::Format_YV12:
    case F::Format_Y8:
        return 3;
    case F::Format_YUYV:
    case F::Format_UYVY:
        return 2;
    case F::Format_Jpeg:
        return 0;
    default:
        return 1;
    }
}

QCameraFormat preferredFormat(const QCameraDevice &device) {
    QCameraFormat best;
    for (const QCameraFormat &format : device.videoFormats()) {
        if (format.resolution() != kFrameSize)
            continue;
        if (best.isNull() || formatRank(format.pixelFormat()) > formatRank(best.pixelFormat()))
            best = format;
    }
    return best;
}

} // namespace

struct LiveCameraReader::Decoded {
    std::vector<DecodedSymbol> symbols;
    QSize frameSize;
    QImage image;
    QVideoFrame video;
};

LiveCameraReader::LiveCameraReader(QWidget *parent)
    : CameraReader(parent),
      m_decoder(std::make_shared<BarcodeDecoder>(BarcodeDecoder::Mode::Video)) {
    m_view = new CameraView(this);
    m_hint = new QLabel(this);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 140);"));
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    buildProblemPanel();
    m_help = new ReaderHelp(this);
    m_help->hide();
    buildBar();
}

LiveCameraReader::~LiveCameraReader() {
    // A decode still running keeps the scanner alive and its result goes nowhere.
    stopCamera();
}

void LiveCameraReader::buildBar() {
    auto *cancel = new QPushButton(tr("取消"));
    cancel->setObjectName(QStringLiteral("readerCancel"));
    auto *help = new QPushButton(tr("帮助"));
    help->setObjectName(QStringLiteral("readerHelp"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss(true); });
    connect(help, &QPushButton::clicked, this, [this] { showHelp(); });
    m_bar = addBar({cancel}, help);
}

void LiveCameraReader::buildProblemPanel() {
    m_problem = addProblemPanel();

    auto *title = addReaderText(m_problem, 16, true);
    title->setObjectName(QStringLiteral("readerProblemTitle"));
    title->setText(tr("未找到可用的摄像头"));
    m_problemReason = addReaderText(m_problem, 12);
    m_problemReason->setObjectName(QStringLiteral("readerProblemReason"));
    auto *offer = addReaderText(m_problem, 12);
    offer->setText(tr("也可以从图片读取：选一张拍到券上条码或二维码的 PNG 或 JPEG 图片。"));
    auto *pick = new QPushButton(tr("从图片读取"), m_problem);
    pick->setObjectName(QStringLiteral("readerFromPicture"));
    pick->setMinimumHeight(44);
    connect(pick, &QPushButton::clicked, this, [this] { choosePicture(); });
    m_pictureNote = addReaderText(m_problem, 12);
    m_pictureNote->setObjectName(QStringLiteral("readerPictureNote"));
    m_pictureNote->setStyleSheet(QStringLiteral("color: #ffd54f;"));
    m_pictureNote->hide();

    auto *column = new QVBoxLayout(m_problem);
    column->setContentsMargins(20, 40, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(m_problemReason);
    column->addSpacing(12);
    column->addWidget(offer);
    column->addWidget(pick);
    column->addWidget(m_pictureNote);
    column->addStretch(1);
    m_problem->hide();
}

void LiveCameraReader::layoutChildren() {
    const QRect content(0, 0, width(), std::max(0, height() - kBarHeight));
    m_view->setGeometry(content);
    m_problem->setGeometry(content);
    m_help->setGeometry(content);
    if (m_dialog)
        m_dialog->setGeometry(content);
    m_hint->setGeometry(0, std::max(0, content.height() - 36), width(), 36);
    m_bar->setGeometry(0, content.height(), width(), height() - content.height());
    // Cancel stays reachable over whatever else is showing.
    m_bar->raise();
}

void LiveCameraReader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LiveCameraReader::setCameraDevice(const QCameraDevice &device) {
    m_device = device;
    m_deviceChosen = true;
}

void LiveCameraReader::stopSource() {
    stopCamera();
    if (m_dialog)
        m_dialog->hide();
}

void LiveCameraReader::startSource() {
    if (m_fedOnly) {
        setState(State::Live);
        m_hint->setText(tr("把条码或二维码放进画面里"));
        return;
    }
    const QCameraDevice device = m_deviceChosen ? m_device : QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        showProblem(tr("这台设备上没有找到摄像头。"));
        return;
    }
    startCamera(device);
}

void LiveCameraReader::startCamera(const QCameraDevice &device) {
    setState(State::Starting);
    m_hint->setText(tr("正在打开摄像头…"));
    m_camera = new QCamera(device, this);
    if (const QCameraFormat format = preferredFormat(device); !format.isNull())
        m_camera->setCameraFormat(format);
    m_sink = new QVideoSink(this);
    m_session = new QMediaCaptureSession(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    // Frames come to the main thread; whichever comes while one is decoded is dropped there.
    connect(m_sink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame &frame) { onVideoFrame(frame); });
    connect(m_camera, &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString &text) {
                if (error == QCamera::NoError || state() == State::Done)
                    return;
                showProblem(tr("摄像头打不开（%1）。它可能正被其他程序占用，"
                               "或者这个程序没有使用摄像头的权限。")
                                .arg(text.isEmpty() ? tr("没有说明原因") : text));
            });
    QTimer::singleShot(kFirstFrameMs, this, [this] {
        if (state() == State::Starting)
            showProblem(tr("摄像头打开了，却没有送来画面。它可能正被其他程序占用。"));
    });
    m_camera->start();
}

void LiveCameraReader::stopCamera() {
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    if (m_camera) {
        disconnect(m_camera, nullptr, this, nullptr);
        m_camera->stop();
    }
    // Later, not now: this may run inside one of the camera's own signals.
    for (QObject *object : {static_cast<QObject *>(m_session), static_cast<QObject *>(m_camera),
                            static_cast<QObject *>(m_sink)}) {
        if (object)
            object->deleteLater();
    }
    m_session = nullptr;
    m_camera = nullptr;
    m_sink = nullptr;
}

void LiveCameraReader::onVideoFrame(const QVideoFrame &frame) {
    if (state() == State::Done || !frame.isValid())
        return;
    if (state() == State::Starting) {
        setState(State::Live);
        m_hint->setText(tr("把条码或二维码放进画面里"));
    }
    m_view->setFrame(frame);
    startDecode(QImage(), frame);
}

bool LiveCameraReader::feedFrame(const QImage &frame) {
    if (state() == State::Done || frame.isNull())
        return false;
    if (!m_busy.load())
        m_view->setPicture(frame);
    return startDecode(frame, QVideoFrame());
}

bool LiveCameraReader::startDecode(const QImage &image, const QVideoFrame &video) {
    if (m_busy.exchange(true)) {
        ++m_dropped;
        return false;
    }
    // The worker owns copies of what it needs, so this reader may go away meanwhile.
    auto work = [decoder = m_decoder, image, video]() -> Decoded {
        Decoded out{{}, {}, image, video};
        try {
            const GreyFrame grey =
                video.isValid() ? GreyFrame::fromVideoFrame(video) : GreyFrame::fromImage(image);
            if (!grey.isNull()) {
                out.symbols = decoder->decode(grey.view());
                out.frameSize = QSize(grey.view().width, grey.view().height);
            }
        } catch (const std::exception &) {
            out.symbols.clear(); // out of memory for one frame: the next one may do
        }
        return out;
    };
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        Decoded decoded = watcher->result();
        watcher->deleteLater();
        onDecoded(std::move(decoded));
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
    return true;
}

void LiveCameraReader::onDecoded(Decoded decoded) {
    m_busy.store(false);
    QPointer<CameraReader> self(this);
    if (state() != State::Done) {
        m_view->setOutlines(decoded.symbols, decoded.frameSize);
        if (!decoded.symbols.empty()) {
            QImage picture = decoded.video.isValid() ? decoded.video.toImage() : decoded.image;
            finish({std::move(decoded.symbols), std::move(picture)});
        }
    }
    if (self)
        emit frameDecoded();
}

void LiveCameraReader::finish(ReaderInfo info) {
    // Once per presentation: from here on frames and pictures are turned away.
    setState(State::Done);
    stopCamera();
    m_hint->hide();
    if (!info.picture.isNull())
        m_view->setPicture(info.picture); // keep what was read on screen while it goes
    handOver(info);
}

void LiveCameraReader::showProblem(const QString &reason) {
    stopCamera();
    setState(State::NoCamera);
    m_view->clear();
    m_hint->hide();
    m_problemReason->setText(reason);
    m_problem->show();
    m_problem->raise();
    m_bar->raise();
}

void LiveCameraReader::choosePicture() {
    if (state() == State::Done)
        return;
    if (!m_dialog) {
        QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!QFileInfo(pictures).isDir())
            pictures = QDir::homePath();
        auto *dialog =
            new QFileDialog(this, tr("选择有券码的图片"), pictures,
                            tr("PNG 或 JPEG 图片 (*.png *.PNG *.jpg *.JPG *.jpeg *.JPEG)"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setViewMode(QFileDialog::List);
        // Laid over the picture area instead of a window of its own, so the bar's cancel
        // stays in reach on a small screen; the side bar would leave no room for the files.
        dialog->setWindowFlags(Qt::Widget);
        dialog->setAutoFillBackground(true);
        if (QWidget *sidebar = dialog->findChild<QWidget *>(QStringLiteral("sidebar")))
            sidebar->hide();
        connect(dialog, &QFileDialog::fileSelected, this,
                [this](const QString &path) { readPictureFile(path); });
        m_dialog = dialog;
    }
    layoutChildren();
    m_dialog->open();
    m_dialog->raise();
    m_bar->raise();
}

PictureRead::Outcome LiveCameraReader::readPictureFile(const QString &path) {
    if (state() == State::Done)
        return PictureRead::Outcome::Unreadable;
    PictureRead read = readCodesFromPicture(path, m_decoder->furtherSettings());
    switch (read.outcome) {
    case PictureRead::Outcome::Found:
        m_problem->hide();
        m_view->setPicture(read.picture);
        m_view->setOutlines(read.symbols, read.picture.size());
        finish({std::move(read.symbols), std::move(read.picture)});
        break;
    case PictureRead::Outcome::NoCode:
        m_pictureNote->setText(tr("这张图片里没有找到条码或二维码，请换一张清楚些的图片再试。"));
        m_pictureNote->show();
        break;
    case PictureRead::Outcome::Unreadable:
        m_pictureNote->setText(tr("这个文件打不开，或者不是 PNG、JPEG 图片，请换一张再试。"));
        m_pictureNote->show();
        break;
    }
    return read.outcome;
}

void LiveCameraReader::showHelp() {
    m_help->show();
    m_help->raise();
    m_bar->raise();
}

CameraReader *createLiveCameraReader() {
    return new LiveCameraReader;
}
