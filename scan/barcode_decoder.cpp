#include "scan/barcode_decoder.h"

#include <zbar.h>

namespace {

// Symbologies the reader reads. Everything else stays off: zbar's defaults differ between
// versions (0.23 reads Codabar unless told not to), so nothing is left to them.
constexpr zbar::zbar_symbol_type_t kRead[] = {
    zbar::ZBAR_EAN13,  zbar::ZBAR_EAN8,   zbar::ZBAR_DATABAR, zbar::ZBAR_DATABAR_EXP,
    zbar::ZBAR_CODE39, zbar::ZBAR_CODE93, zbar::ZBAR_CODE128, zbar::ZBAR_QRCODE,
};

// Every third row and column: fast enough for video, and a code gets many frames anyway.
constexpr int kDensity = 3;

} // namespace

struct BarcodeDecoder::Scanner {
    zbar::zbar_image_scanner_t *handle = zbar::zbar_image_scanner_create();
    ~Scanner() { zbar::zbar_image_scanner_destroy(handle); }
};

BarcodeDecoder::BarcodeDecoder(Mode mode) : mode_(mode), scanner_(std::make_unique<Scanner>()) {
    applyDefaults();
}

BarcodeDecoder::BarcodeDecoder(Mode mode, const std::vector<ScanSetting> &further)
    : BarcodeDecoder(mode) {
    for (const ScanSetting &s : further)
        setConfig(s.symbology, s.config, s.value);
}

BarcodeDecoder::~BarcodeDecoder() = default;

void BarcodeDecoder::applyDefaults() {
    using namespace zbar;
    zbar_image_scanner_t *h = scanner_->handle;
    zbar_image_scanner_set_config(h, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    for (zbar_symbol_type_t type : kRead)
        zbar_image_scanner_set_config(h, type, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(h, ZBAR_NONE, ZBAR_CFG_X_DENSITY, kDensity);
    zbar_image_scanner_set_config(h, ZBAR_NONE, ZBAR_CFG_Y_DENSITY, kDensity);
    zbar_image_scanner_enable_cache(h, mode_ == Mode::Video ? 1 : 0);
}

bool BarcodeDecoder::apply(const ScanSetting &s) {
    return zbar::zbar_image_scanner_set_config(
               scanner_->handle, static_cast<zbar::zbar_symbol_type_t>(s.symbology),
               static_cast<zbar::zbar_config_t>(s.config), s.value) == 0;
}

bool BarcodeDecoder::setConfig(int symbology, int config, int value) {
    const ScanSetting setting{symbology, config, value};
    std::lock_guard lock(mutex_);
    if (!apply(setting))
        return false;
    further_.push_back(setting);
    return true;
}

int BarcodeDecoder::config(int symbology, int config) const {
    std::lock_guard lock(mutex_);
    int value = 0;
    if (zbar::zbar_image_scanner_get_config(scanner_->handle,
                                            static_cast<zbar::zbar_symbol_type_t>(symbology),
                                            static_cast<zbar::zbar_config_t>(config), &value))
        return -1;
    return value;
}

std::vector<ScanSetting> BarcodeDecoder::furtherSettings() const {
    std::lock_guard lock(mutex_);
    return further_;
}

std::vector<DecodedSymbol> BarcodeDecoder::decode(const GreyView &frame) {
    using namespace zbar;
    std::vector<DecodedSymbol> found;
    if (!frame.isValid())
        return found;

    // A padded frame is handed over as its full stride and cropped to the real width, so
    // the rows are read where they are.
    zbar_image_t *image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, static_cast<unsigned>(frame.stride),
                        static_cast<unsigned>(frame.height));
    zbar_image_set_crop(image, 0, 0, static_cast<unsigned>(frame.width),
                        static_cast<unsigned>(frame.height));
    zbar_image_set_data(image, frame.bytes, static_cast<unsigned long>(frame.stride) * frame.height,
                        nullptr);

    std::lock_guard lock(mutex_);
    if (zbar_scan_image(scanner_->handle, image) > 0) {
        for (const zbar_symbol_t *s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s)) {
            // With the cache on, a count other than 0 means "not confirmed yet" (below 0)
            // or "already reported" (above 0).
            if (mode_ == Mode::Video && zbar_symbol_get_count(s) != 0)
                continue;
            DecodedSymbol symbol;
            symbol.type = zbar_symbol_get_type(s);
            symbol.text.assign(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s));
            const unsigned points = zbar_symbol_get_loc_size(s);
            symbol.outline.reserve(points);
            for (unsigned i = 0; i < points; ++i)
                symbol.outline.push_back(
                    {zbar_symbol_get_loc_x(s, i), zbar_symbol_get_loc_y(s, i)});
            found.push_back(std::move(symbol));
        }
    }
    zbar_image_destroy(image);
    return found;
}
