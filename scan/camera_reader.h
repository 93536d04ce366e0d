#pragma once

#include "scan/camera_reader_delegate.h"
#include "scan/reader_picture.h"
#include "scan/scanner_settings.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QPropertyAnimation;
class QPushButton;

// What one read hands over: the symbols of one frame, in zbar's order, and that frame.
struct ReaderInfo {
    std::vector<DecodedSymbol> symbols;
    QImage picture;
};

// The full-screen code reader laid over the terminal's root view. This part is what the
// terminal sees: presenting, stacking over the screen beneath, dismissing. The camera and the
// decoder behind it live in the media module (createCameraReader()), so nothing here needs
// Qt Multimedia or zbar. Make a new one for every presentation: dismissing deletes it.
class CameraReader : public QWidget {
    Q_OBJECT
public:
    enum class State {
        Hidden,   // not presented yet
        Starting, // camera asked for, no frame yet
        Live,     // frames come in and are decoded
        NoCamera, // no usable camera: the reason is shown
        Done,     // read or closed: nothing more reaches the delegate
    };

    static constexpr int kBarHeight = 54;

    ~CameraReader() override;

    void setDelegate(CameraReaderDelegate *delegate) { delegate_ = delegate; }
    // Bit n allows interface orientation n: 1 portrait, 2 upside down, 3 and 4 the landscapes.
    // Kept for the device's window; a desktop window does not turn.
    void setSupportedOrientationsMask(int mask) { orientations_ = mask; }
    int supportedOrientationsMask() const { return orientations_; }
    // The live scanner, for further settings before the reader is presented.
    virtual ScannerSettings &scanner() = 0;
    // No camera at all: frames come from feedFrame() only (tests, demonstrations).
    virtual void setFramesFedOnly() = 0;

    void presentOver(QWidget *root, bool animated);
    void dismiss(bool animated);

    // Offers a frame as if the camera had sent it. False when it is dropped: a frame is being
    // decoded, the reader is done, or the image is null.
    virtual bool feedFrame(const QImage &frame) = 0;
    // Reads a PNG or JPEG file the way "从图片读取" does: found codes are handed over like a
    // camera read; otherwise the reader says so and the clerk may pick another file.
    virtual PictureRead::Outcome readPictureFile(const QString &path) = 0;

    State state() const { return state_; }
    virtual bool isDecoding() const = 0;
    virtual int droppedFrames() const = 0;
    // What the reader tells the clerk when it cannot use a camera, or about a picture.
    QString problemText() const;

signals:
    // A decode has finished and its result has been dealt with.
    void frameDecoded();
    // The reader is going: read, cancelled or closed; the screen beneath is the clerk's again.
    void dismissed();

protected:
    explicit CameraReader(QWidget *parent = nullptr);

    // Called once the reader is up over the root: start the camera or say why there is none.
    virtual void startSource() = 0;
    // Called when the reader is dismissed: stop the camera; nothing may reach the delegate.
    virtual void stopSource() = 0;

    void setState(State state) { state_ = state; }
    // Hands a read to the delegate (once: the reader is done from here on); without a delegate
    // the reader just goes.
    void handOver(const ReaderInfo &info);

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The look every reader shares: the dark panel that says why there is no camera, its
    // wrapped plain-text lines, and the black bar whose buttons ("取消", ...) run along it.
    QWidget *addProblemPanel();
    static QLabel *addReaderText(QWidget *parent, int pointSize, bool bold = false);
    QWidget *addBar(const QList<QPushButton *> &startButtons, QPushButton *endButton = nullptr);
    // Gives the focus to the reader's first control in reading order.
    void focusFirstControl();

private:
    void slideTo(QPoint end, int ms, bool thenDelete);
    void keepOnTop();
    // The key that works anywhere in the reader: Escape closes it.
    bool readerKey(QObject *receiver, QKeyEvent *key);

    CameraReaderDelegate *delegate_ = nullptr;
    int orientations_ = 2;
    State state_ = State::Hidden;
    bool dismissing_ = false;
    QPointer<QPropertyAnimation> slide_;
    QWidget *problemPanel_ = nullptr; // from addProblemPanel()
};
