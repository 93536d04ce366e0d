// Reading a voucher number with the camera reader: presented when a voucher screen opens and
// from the scan button; a read fills the voucher field and starts that screen's lookup.

#include "terminal/login_ViewController.h"

#include "scan/camera_reader.h"
#include "scan/media_module.h"
#include "terminal/screen_support.h"
#include "toolkit/focus_moves.h"

namespace {

// zbar's numbers: Interleaved 2 of 5, and its enable setting.
constexpr int kInterleaved2of5 = 25;
constexpr int kEnable = 0;
// Every orientation but "unknown": bits 1 to 4.
constexpr int kAllOrientations = 30;

} // namespace

void login_ViewController::addTab() {
    // A new reader each time; it deletes itself when dismissed, so none is kept here.
    CameraReader *reader = createCameraReader();
    reader->setDelegate(this);
    reader->setSupportedOrientationsMask(kAllOrientations);
    reader->scanner().setConfig(kInterleaved2of5, kEnable, 0);
    // Once it goes, the voucher field is the next thing to use.
    connect(reader, &CameraReader::dismissed, this, [this] { toolkit::giveFocus(ID_Text); });
    if (readerCreated)
        readerCreated(reader);
    reader->presentOver(view, true);
}

void login_ViewController::ScanBtn() {
    addTab();
}

void login_ViewController::imagePickerController_didFinishPickingMediaWithInfo(
    CameraReader *reader, const ReaderInfo &info) {
    if (info.symbols.empty())
        return;
    // The first symbol only; its text as it is, bytes that are not UTF-8 included.
    const std::string &text = info.symbols.front().text;
    reader->dismiss(true);
    if (ID_Text)
        ID_Text->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (Bzab == 1)
        YanBtn();
    else
        select_Btn();
}
