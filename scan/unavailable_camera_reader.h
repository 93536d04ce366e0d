#pragma once

#include "scan/camera_reader.h"

#include <vector>

// The reader shown when the media module cannot be loaded: it says there is no usable
// camera and offers only "取消". The settings made on it are kept, so the terminal sets it up
// like any other reader.
class UnavailableCameraReader final : public CameraReader {
    Q_OBJECT

public:
    explicit UnavailableCameraReader(QWidget *parent = nullptr);

    ScannerSettings &scanner() override { return settings_; }
    void setFramesFedOnly() override {}
    bool feedFrame(const QImage &) override { return false; }
    PictureRead::Outcome readPictureFile(const QString &) override {
        return PictureRead::Outcome::Unreadable;
    }
    bool isDecoding() const override { return false; }
    int droppedFrames() const override { return 0; }

protected:
    void startSource() override;
    void stopSource() override {}
    void resizeEvent(QResizeEvent *event) override;

private:
    class KeptSettings final : public ScannerSettings {
    public:
        bool setConfig(int symbology, int config, int value) override;
        int config(int symbology, int config) const override;
        std::vector<ScanSetting> furtherSettings() const override { return settings_; }

    private:
        std::vector<ScanSetting> settings_;
    };

    KeptSettings settings_;
    QWidget *panel_ = nullptr;
    QWidget *bar_ = nullptr;
};
