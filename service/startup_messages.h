#pragma once

#include "service/answer.h"
#include "service/request.h"

#include <optional>
#include <string>

namespace service {

// The fixed identity of this client towards the service.
inline constexpr const char *kDeviceType = "qr_iphone";
inline constexpr const char *kClientVersion = "1.0";

Request helloRequest();
Request upgradeRequest(const std::string &deviceId);
Request loginRequest(const std::string &deviceId, const std::string &password);

// The service is usable only when hello answers exactly "YES".
bool isHelloYes(const Body &body);

struct UpgradeOffer {
    std::string downloadAddress; // the rendered DownloadFiles, possibly "(null)"
};
// An offer only when the answer has content and its result is "1".
std::optional<UpgradeOffer> readUpgrade(const Body &body);

// The two lines of the main menu, each cut to the longest text shown (shown_text.h).
struct LoginTexts {
    std::string deviceNameLine; // "版权所有:" + DeviceName
    std::string supportTelLine; // "联系电话:" + SupportTel
};
// The captions of the two lines; the terminal passes them translated.
struct LoginLabels {
    std::string deviceName = "版权所有:";
    std::string supportTel = "联系电话:";
};
LoginTexts readLoginTexts(const Json *data, const LoginLabels &labels = {});

} // namespace service
