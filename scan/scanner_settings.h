#pragma once

#include <vector>

// A setting as zbar_image_scanner_set_config takes it: symbology, config number, value.
struct ScanSetting {
    int symbology = 0;
    int config = 0;
    int value = 0;
    bool operator==(const ScanSetting &) const = default;
};

// The settings side of a reader's scanner, in zbar's numbers. Plain virtual calls, so the
// terminal can set up a scanner that lives in the camera module without linking zbar.
class ScannerSettings {
public:
    // Same meaning as zbar's set_config (symbology 0 means every symbology). False when
    // the setting is refused. The setting is kept so a twin scanner can repeat it.
    virtual bool setConfig(int symbology, int config, int value) = 0;
    // The current value of a setting, or -1 when there is no such setting.
    virtual int config(int symbology, int config) const = 0;
    // The settings made after the reader's own, in the order they were made.
    virtual std::vector<ScanSetting> furtherSettings() const = 0;

protected:
    ~ScannerSettings() = default;
};
