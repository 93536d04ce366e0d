// The functions the terminal looks up in the media module.

#include "peripherals/sound_tones.h"
#include "scan/live_camera_reader.h"
#include "scan/media_module.h"

#define VT_MODULE_FUNCTION extern "C" __attribute__((visibility("default")))

VT_MODULE_FUNCTION int voucher_media_interface() {
    return kMediaModuleInterface;
}

VT_MODULE_FUNCTION CameraReader *voucher_media_create_camera_reader() {
    return createLiveCameraReader();
}

// Null when the machine has no audio output.
VT_MODULE_FUNCTION peripherals::TonePlayer *voucher_media_create_tones() {
    return peripherals::SoundTones::onDefaultOutput().release();
}
