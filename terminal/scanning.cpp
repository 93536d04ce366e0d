// Reading a voucher number with the camera reader.

#include "login_ViewController.h"

void login_ViewController::addTab() {}
void login_ViewController::ScanBtn() {}
void login_ViewController::imagePickerController_didFinishPickingMediaWithInfo(CameraReader *,
                                                                               const ReaderInfo &) {
}
