#pragma once

// What the camera reader tells whoever presented it, apart from the reader itself.

class CameraReader;
struct ReaderInfo;

class CameraReaderDelegate {
public:
    virtual ~CameraReaderDelegate() = default;
    // On the main thread, at most once per presentation, with at least one symbol.
    virtual void imagePickerController_didFinishPickingMediaWithInfo(CameraReader *reader,
                                                                     const ReaderInfo &info) = 0;
};
