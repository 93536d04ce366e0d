#pragma once

#include "platform/barcode_decoder.h"
#include "platform/camera_reader_delegate.h"
#include "platform/reader_picture.h"

#include <QCameraDevice>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class CameraView;
class QCamera;
class QFileDialog;
class QLabel;
class QMediaCaptureSession;
class QPropertyAnimation;
class QPushButton;
class QVideoFrame;
class QVideoSink;
class ReaderHelp;

class CameraReader;

// What one read hands over: the symbols of one frame, in zbar's order, and that frame.
struct ReaderInfo {
    std::vector<DecodedSymbol> symbols;
    QImage picture;
};

// The full-screen code reader laid over the terminal's root view: the live camera picture
// with the outlines of what was read, and a black bar with "取消" and "帮助". Without a usable
// camera it says why and offers to read the code from a picture file. Frames are decoded on
// a worker one at a time; a frame that comes while one is decoded is dropped. Make a new one
// for every presentation: dismissing deletes it.
class CameraReader final : public QWidget {
    Q_OBJECT
public:
    enum class State {
        Hidden,   // not presented yet
        Starting, // camera asked for, no frame yet
        Live,     // frames come in and are decoded
        NoCamera, // no usable camera: the reason and the picture-file choice are shown
        Done,     // read or closed: nothing more reaches the delegate
    };

    static constexpr int kBarHeight = 54;

    explicit CameraReader(QWidget *parent = nullptr);
    ~CameraReader() override;

    void setDelegate(CameraReaderDelegate *delegate) { m_delegate = delegate; }
    // Bit n allows interface orientation n: 1 portrait, 2 upside down, 3 and 4 the landscapes.
    // Kept for the device's window; a desktop window does not turn.
    void setSupportedOrientationsMask(int mask) { m_orientations = mask; }
    int supportedOrientationsMask() const { return m_orientations; }
    // The live scanner, for further settings before the reader is presented.
    BarcodeDecoder &scanner() { return *m_decoder; }

    // Where frames come from; both are read by presentOver(). The default is the system's
    // default video input; a null device means there is no camera.
    void setCameraDevice(const QCameraDevice &device);
    // No camera at all: frames come from feedFrame() only (tests, demonstrations).
    void setFramesFedOnly() { m_fedOnly = true; }

    void presentOver(QWidget *root, bool animated);
    void dismiss(bool animated);

    // Offers a frame as if the camera had sent it. False when it is dropped: a frame is being
    // decoded, the reader is done, or the image is null.
    bool feedFrame(const QImage &frame);
    // Reads a PNG or JPEG file the way "从图片读取" does: found codes are handed over like a
    // camera read; otherwise the reader says so and the clerk may pick another file.
    PictureRead::Outcome readPictureFile(const QString &path);

    State state() const { return m_state; }
    bool isDecoding() const { return m_busy.load(); }
    int droppedFrames() const { return m_dropped; }
    // What the reader tells the clerk when it cannot use a camera, or about a picture.
    QString problemText() const;

signals:
    // A decode has finished and its result has been dealt with.
    void frameDecoded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Decoded;

    void buildBar();
    void buildProblemPanel();
    void layoutChildren();
    void slideTo(QPoint end, int ms, bool thenDelete);
    void keepOnTop();

    void startSource();
    void startCamera(const QCameraDevice &device);
    void stopCamera();
    void onVideoFrame(const QVideoFrame &frame);
    bool startDecode(const QImage &image, const QVideoFrame &video);
    void onDecoded(Decoded decoded);
    void finish(ReaderInfo info);

    void showProblem(const QString &reason);
    void choosePicture();
    void showHelp();

    CameraReaderDelegate *m_delegate = nullptr;
    int m_orientations = 2;
    std::shared_ptr<BarcodeDecoder> m_decoder; // shared with a decode still running
    std::atomic<bool> m_busy{false};
    int m_dropped = 0;
    State m_state = State::Hidden;
    bool m_dismissing = false;

    bool m_fedOnly = false;
    bool m_deviceChosen = false;
    QCameraDevice m_device;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;

    CameraView *m_view = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_problem = nullptr;
    QLabel *m_problemReason = nullptr;
    QLabel *m_pictureNote = nullptr;
    QWidget *m_bar = nullptr;
    ReaderHelp *m_help = nullptr;
    QPointer<QFileDialog> m_dialog;
    QPointer<QPropertyAnimation> m_slide;
};
