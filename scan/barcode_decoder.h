#pragma once

#include "scan/scanner_settings.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One zbar image scanner set up for the voucher reader. Plain C++: no Qt, no screen.

struct SymbolPoint {
    int x = 0;
    int y = 0;
    bool operator==(const SymbolPoint &) const = default;
};

struct DecodedSymbol {
    int type = 0;                     // zbar's symbol type number: 13 EAN-13, 64 QR Code, ...
    std::string text;                 // the bytes zbar gives, normally UTF-8; may hold NULs
    std::vector<SymbolPoint> outline; // frame pixels where zbar saw the symbol, for drawing
};

// An 8-bit grey picture in someone else's memory of stride * height bytes: row r starts at
// bytes + r * stride.
struct GreyView {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t *bytes = nullptr;

    bool isValid() const { return bytes && width > 0 && height > 0 && stride >= width; }
};

class BarcodeDecoder final : public ScannerSettings {
public:
    // Live video wants zbar's result cache: a symbol is reported once, after enough
    // consistent frames. A still picture has one frame only, so it needs the cache off.
    enum class Mode { Video, Still };

    explicit BarcodeDecoder(Mode mode = Mode::Video);
    // A decoder that repeats settings made on another one, e.g. a still twin of the live one.
    BarcodeDecoder(Mode mode, const std::vector<ScanSetting> &further);
    ~BarcodeDecoder();
    BarcodeDecoder(const BarcodeDecoder &) = delete;
    BarcodeDecoder &operator=(const BarcodeDecoder &) = delete;

    Mode mode() const { return mode_; }

    bool setConfig(int symbology, int config, int value) override;
    int config(int symbology, int config) const override;
    std::vector<ScanSetting> furtherSettings() const override;

    // Decodes one frame in place, without copying it. Returns the symbols zbar reports for
    // this frame in zbar's own order; with the cache on, symbols still being confirmed or
    // already reported are left out. Safe to call while another thread changes a setting.
    std::vector<DecodedSymbol> decode(const GreyView &frame);

private:
    void applyDefaults();
    bool apply(const ScanSetting &setting);

    Mode mode_;
    struct Scanner;
    std::unique_ptr<Scanner> scanner_;
    mutable std::mutex mutex_;
    std::vector<ScanSetting> further_;
};
