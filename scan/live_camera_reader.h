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

    BarcodeDecoder &scanner() override { return *decoder_; }

    // Where frames come from; both are read by presentOver(). The default is the system's
    // default video input; a null device means there is no camera.
    void setCameraDevice(const QCameraDevice &device);
    void setFramesFedOnly() override { fedOnly_ = true; }

    bool feedFrame(const QImage &frame) override;
    PictureRead::Outcome readPictureFile(const QString &path) override;

    bool isDecoding() const override { return busy_.load(); }
    int droppedFrames() const override { return dropped_; }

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
    void finish(const ReaderInfo &info);

    void showProblem(const QString &reason);
    void choosePicture();
    void showHelp();

    std::shared_ptr<BarcodeDecoder> decoder_; // shared with a decode still running
    std::atomic<bool> busy_{false};
    int dropped_ = 0;

    bool fedOnly_ = false;
    bool deviceChosen_ = false;
    QCameraDevice device_;
    QCamera *camera_ = nullptr;
    QMediaCaptureSession *session_ = nullptr;
    QVideoSink *sink_ = nullptr;

    CameraView *view_ = nullptr;
    QLabel *hint_ = nullptr;
    QWidget *problem_ = nullptr;
    QLabel *problemReason_ = nullptr;
    QLabel *pictureNote_ = nullptr;
    QWidget *bar_ = nullptr;
    ReaderHelp *help_ = nullptr;
    QPointer<QFileDialog> dialog_;
};

// What the camera module hands the terminal.
CameraReader *createLiveCameraReader();
