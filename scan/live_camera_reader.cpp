/*
 * Shows camera frames or frames fed by hand, decodes them on a pool thread and hands the first
 * frame with a symbol to the delegate. startSource() chooses the source; onVideoFrame() and
 * feedFrame() both lead to startDecode(), whose result returns to the main thread in onDecoded()
 * and, if it holds a symbol, goes on to finish(). One decode runs at a time under busy_, and
 * frames that come meanwhile are dropped, not queued. State Done is the gate that turns away
 * frames, pictures and late results. Camera trouble ends in showProblem(), whose panel offers a
 * picture file instead; a code found there also goes through finish().
 */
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

// Only an exact 640x480 match counts, and the strict comparison keeps the first of equal rank. A
// camera listing JPEG, YUYV and NV12 at that size goes from rank 0 to 2 to 3 and ends with NV12.
// The result is null when no format has that size.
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

// What the worker sends back. The source frame travels along so that the picture handed over is
// the very one the symbols were found in, not a newer one on screen. frameSize stays empty when
// the frame could not be read as grey.
struct LiveCameraReader::Decoded {
    std::vector<DecodedSymbol> symbols;
    QSize frameSize;
    QImage image;
    QVideoFrame video;
};

// The decoder is shared with the worker's lambda, so it outlives this reader if a decode is still
// running. Every child must exist by the end of the constructor, as layoutChildren() uses them
// without a null check; only dialog_ may be missing.
LiveCameraReader::LiveCameraReader(QWidget *parent)
    : CameraReader(parent),
      decoder_(std::make_shared<BarcodeDecoder>(BarcodeDecoder::Mode::Video)) {
    view_ = new CameraView(this);
    hint_ = new QLabel(this);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet(QStringLiteral("color: white; background: rgba(0, 0, 0, 140);"));
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    buildProblemPanel();
    help_ = new ReaderHelp(this);
    help_->hide();
    connect(help_, &ReaderHelp::closed, this, [this] { focusFirstControl(); });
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
    bar_ = addBar({cancel}, help);
}

// The labels are direct children of the panel because problemText() collects only those, skipping
// hidden ones. The picture note therefore joins that text only once readPictureFile() has shown
// it.
void LiveCameraReader::buildProblemPanel() {
    problem_ = addProblemPanel();

    auto *title = addReaderText(problem_, 16, true);
    title->setObjectName(QStringLiteral("readerProblemTitle"));
    title->setText(tr("未找到可用的摄像头"));
    problemReason_ = addReaderText(problem_, 12);
    problemReason_->setObjectName(QStringLiteral("readerProblemReason"));
    auto *offer = addReaderText(problem_, 12);
    offer->setText(tr("也可以从图片读取：选一张拍到券上条码或二维码的 PNG 或 JPEG 图片。"));
    auto *pick = new QPushButton(tr("从图片读取"), problem_);
    pick->setObjectName(QStringLiteral("readerFromPicture"));
    pick->setMinimumHeight(44);
    pick->setFocusPolicy(Qt::TabFocus);
    connect(pick, &QPushButton::clicked, this, [this] { choosePicture(); });
    pictureNote_ = addReaderText(problem_, 12);
    pictureNote_->setObjectName(QStringLiteral("readerPictureNote"));
    pictureNote_->setStyleSheet(QStringLiteral("color: #ffd54f;"));
    pictureNote_->hide();

    auto *column = new QVBoxLayout(problem_);
    column->setContentsMargins(20, 40, 20, 20);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(problemReason_);
    column->addSpacing(12);
    column->addWidget(offer);
    column->addWidget(pick);
    column->addWidget(pictureNote_);
    column->addStretch(1);
    problem_->hide();
}

void LiveCameraReader::layoutChildren() {
    // The bar takes the bottom 54 pixels: in a 480x800 reader the content is 746 high, the hint
    // starts at 710 and the bar at 746. Below 54 pixels of height the content shrinks to nothing
    // and the bar gets what there is.
    const QRect content(0, 0, width(), std::max(0, height() - kBarHeight));
    view_->setGeometry(content);
    problem_->setGeometry(content);
    help_->setGeometry(content);
    if (dialog_)
        dialog_->setGeometry(content);
    hint_->setGeometry(0, std::max(0, content.height() - 36), width(), 36);
    bar_->setGeometry(0, content.height(), width(), height() - content.height());
    // Cancel stays reachable over whatever else is showing.
    bar_->raise();
}

void LiveCameraReader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void LiveCameraReader::setCameraDevice(const QCameraDevice &device) {
    device_ = device;
    // Kept apart from the device itself, so that choosing a null device leads to the problem panel
    // instead of falling back to the default camera. It is read in startSource(), so set it before
    // presenting.
    deviceChosen_ = true;
}

void LiveCameraReader::stopSource() {
    stopCamera();
    if (dialog_)
        dialog_->hide();
}

void LiveCameraReader::startSource() {
    if (fedOnly_) {
        // Goes straight to Live: with no camera there is no first frame to wait for and no timer
        // to start.
        setState(State::Live);
        hint_->setText(tr("把条码或二维码放进画面里"));
        return;
    }
    const QCameraDevice device = deviceChosen_ ? device_ : QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        showProblem(tr("这台设备上没有找到摄像头。"));
        return;
    }
    startCamera(device);
}

void LiveCameraReader::startCamera(const QCameraDevice &device) {
    setState(State::Starting);
    hint_->setText(tr("正在打开摄像头…"));
    camera_ = new QCamera(device, this);
    // Without a 640x480 format the camera keeps its own default, and frames of another size are
    // decoded just the same.
    if (const QCameraFormat format = preferredFormat(device); !format.isNull())
        camera_->setCameraFormat(format);
    sink_ = new QVideoSink(this);
    session_ = new QMediaCaptureSession(this);
    session_->setCamera(camera_);
    session_->setVideoSink(sink_);
    // Frames come to the main thread; whichever comes while one is decoded is dropped there.
    connect(sink_, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame &frame) { onVideoFrame(frame); });
    connect(camera_, &QCamera::errorOccurred, this,
            [this](QCamera::Error error, const QString &text) {
                if (error == QCamera::NoError || state() == State::Done)
                    return;
                showProblem(tr("摄像头打不开（%1）。它可能正被其他程序占用，"
                               "或者这个程序没有使用摄像头的权限。")
                                .arg(text.isEmpty() ? tr("没有说明原因") : text));
            });
    QTimer::singleShot(kFirstFrameMs, this, [this] {
        // The timer is never cancelled. By the time it fires the reader may be Live, Done or
        // already showing a problem, and then it must do nothing; if the reader is gone, Qt drops
        // the call.
        if (state() == State::Starting)
            showProblem(tr("摄像头打开了，却没有送来画面。它可能正被其他程序占用。"));
    });
    camera_->start();
}

// May be called again at any time: the pointers are cleared at the end, so a second call finds
// nothing to do. finish() followed by dismiss() relies on this. Signals are cut before the camera
// is stopped, so stopping it cannot call back into the reader.
void LiveCameraReader::stopCamera() {
    if (sink_)
        disconnect(sink_, nullptr, this, nullptr);
    if (camera_) {
        disconnect(camera_, nullptr, this, nullptr);
        camera_->stop();
    }
    // Later, not now: this may run inside one of the camera's own signals.
    for (QObject *object : {static_cast<QObject *>(session_), static_cast<QObject *>(camera_),
                            static_cast<QObject *>(sink_)}) {
        if (object)
            object->deleteLater();
    }
    session_ = nullptr;
    camera_ = nullptr;
    sink_ = nullptr;
}

void LiveCameraReader::onVideoFrame(const QVideoFrame &frame) {
    if (state() == State::Done || !frame.isValid())
        return;
    if (state() == State::Starting) {
        setState(State::Live);
        hint_->setText(tr("把条码或二维码放进画面里"));
    }
    // The view gets the frame even if the decoder is busy and drops it, so the live picture does
    // not stall during a slow decode.
    view_->setFrame(frame);
    startDecode(QImage(), frame);
}

bool LiveCameraReader::feedFrame(const QImage &frame) {
    if (state() == State::Done || frame.isNull())
        return false;
    // Unlike a camera frame, a fed frame that is about to be dropped is not shown, so the picture
    // on screen stays the one being decoded.
    if (!busy_.load())
        view_->setPicture(frame);
    return startDecode(frame, QVideoFrame());
}

bool LiveCameraReader::startDecode(const QImage &image, const QVideoFrame &video) {
    // exchange() tests and claims in one step: the first caller gets false and goes on, and others
    // get true until onDecoded() clears the flag.
    if (busy_.exchange(true)) {
        ++dropped_;
        return false;
    }
    // The worker owns copies of what it needs, so this reader may go away meanwhile.
    auto work = [decoder = decoder_, image, video]() -> Decoded {
        Decoded out{{}, {}, image, video};
        try {
            // For some formats the view points into the mapped frame or the image itself, so grey
            // has to live until decode() returns.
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
    // Connected before setFuture(), or a decode that ends at once could finish unnoticed and leave
    // busy_ set for good.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        Decoded decoded = watcher->result();
        watcher->deleteLater();
        onDecoded(std::move(decoded));
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
    return true;
}

void LiveCameraReader::onDecoded(Decoded decoded) {
    // Cleared first, even when the reader is done, so that a slot on frameDecoded() can feed the
    // next frame straight away.
    busy_.store(false);
    // finish() runs the delegate's code, which may delete this reader. After it no member may be
    // touched until self has been checked.
    QPointer<CameraReader> self(this);
    if (state() != State::Done) {
        // An empty result goes to the view too: it wipes the outlines of the frame before.
        view_->setOutlines(decoded.symbols, decoded.frameSize);
        if (!decoded.symbols.empty()) {
            // A video frame is converted to an image only here, once it is known to hold a symbol.
            QImage picture = decoded.video.isValid() ? decoded.video.toImage() : decoded.image;
            finish({std::move(decoded.symbols), std::move(picture)});
        }
    }
    if (self)
        emit frameDecoded();
}

// Done is set before the delegate is called, so anything the delegate sets off, such as another
// frame or picture, is already refused.
void LiveCameraReader::finish(const ReaderInfo &info) {
    // Once per presentation: from here on frames and pictures are turned away.
    setState(State::Done);
    stopCamera();
    hint_->hide();
    if (!info.picture.isNull())
        view_->setPicture(info.picture); // keep what was read on screen while it goes
    handOver(info);
}

void LiveCameraReader::showProblem(const QString &reason) {
    // The camera goes first, so a later error from it cannot replace the reason shown here.
    stopCamera();
    setState(State::NoCamera);
    view_->clear();
    hint_->hide();
    problemReason_->setText(reason);
    problem_->show();
    problem_->raise();
    bar_->raise();
}

void LiveCameraReader::choosePicture() {
    if (state() == State::Done)
        return;
    // Built on first use and kept for later picks. Qt's own dialog is required: a native one could
    // be neither laid inside the reader nor searched for its child widgets.
    if (!dialog_) {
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
        dialog_ = dialog;
    }
    // A dialog just made has no place yet; this fits it above the bar before it opens.
    layoutChildren();
    dialog_->open();
    dialog_->raise();
    bar_->raise();
    // Its file name field, where the dialog's keyboard use begins.
    if (auto *name = dialog_->findChild<QWidget *>(QStringLiteral("fileNameEdit")))
        name->setFocus(Qt::OtherFocusReason);
}

PictureRead::Outcome LiveCameraReader::readPictureFile(const QString &path) {
    if (state() == State::Done)
        return PictureRead::Outcome::Unreadable;
    // Runs on the calling thread, outside startDecode(), so busy_ and the count of dropped frames
    // are untouched. The live scanner's further settings apply to the picture as well.
    PictureRead read = readCodesFromPicture(path, decoder_->furtherSettings());
    switch (read.outcome) {
    case PictureRead::Outcome::Found:
        problem_->hide();
        view_->setPicture(read.picture);
        view_->setOutlines(read.symbols, read.picture.size());
        // The delegate may delete the reader in here; what follows uses only the local result.
        finish({std::move(read.symbols), std::move(read.picture)});
        break;
    case PictureRead::Outcome::NoCode:
        pictureNote_->setText(tr("这张图片里没有找到条码或二维码，请换一张清楚些的图片再试。"));
        pictureNote_->show();
        break;
    case PictureRead::Outcome::Unreadable:
        pictureNote_->setText(tr("这个文件打不开，或者不是 PNG、JPEG 图片，请换一张再试。"));
        pictureNote_->show();
        break;
    }
    return read.outcome;
}

// The camera and decoding go on beneath the help, so a code can still be read while it is open.
// Closing it returns the focus through focusFirstControl().
void LiveCameraReader::showHelp() {
    help_->show();
    help_->raise();
    bar_->raise();
    if (auto *back = help_->findChild<QPushButton *>(QStringLiteral("helpBack")))
        back->setFocus(Qt::OtherFocusReason);
}

// The reader has no parent yet, so it is the caller's until presentOver() puts it under a root;
// dismissing it deletes it.
CameraReader *createLiveCameraReader() {
    return new LiveCameraReader;
}
