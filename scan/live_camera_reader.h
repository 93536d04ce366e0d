#pragma once

#include "scan/barcode_decoder.h"
#include "scan/camera_reader.h"

#include <QCameraDevice>
#include <QImage>
#include <QPointer>

#include <atomic>
#include <memory>

class CameraView;
class QCamera;
class QFileDialog;
class QLabel;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;
class ReaderHelp;

// The reader of the camera module: the live camera picture with the outlines of what was
// read, and a black bar with "取消" and "帮助". Without a usable camera it says why and offers
// to read the code from a picture file. Frames are decoded on a worker one at a time; a frame
// that comes while one is decoded is dropped.
class LiveCameraReader final : public CameraReader {
    Q_OBJECT

public:
    explicit LiveCameraReader(QWidget *parent = nullptr);
    ~LiveCameraReader() override;

    BarcodeDecoder &scanner() override { return *m_decoder; }

    // Where frames come from; both are read by presentOver(). The default is the system's
    // default video input; a null device means there is no camera.
    void setCameraDevice(const QCameraDevice &device);
    void setFramesFedOnly() override { m_fedOnly = true; }

    bool feedFrame(const QImage &frame) override;
    PictureRead::Outcome readPictureFile(const QString &path) override;

    bool isDecoding() const override { return m_busy.load(); }
    int droppedFrames() const override { return m_dropped; }

protected:
    void startSource() override;
    void stopSource() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Decoded;

    void buildBar();
    void buildProblemPanel();
    void layoutChildren();

    void startCamera(const QCameraDevice &device);
    void stopCamera();
    void onVideoFrame(const QVideoFrame &frame);
    bool startDecode(const QImage &image, const QVideoFrame &video);
    void onDecoded(Decoded decoded);
    void finish(ReaderInfo info);

    void showProblem(const QString &reason);
    void choosePicture();
    void showHelp();

    std::shared_ptr<BarcodeDecoder> m_decoder; // shared with a decode still running
    std::atomic<bool> m_busy{false};
    int m_dropped = 0;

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
};

// What the camera module hands the terminal.
CameraReader *createLiveCameraReader();
