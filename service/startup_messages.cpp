/*
 * Builds the three startup requests and reads what comes back: hello is compared as plain text,
 * the upgrade is decoded as JSON, and the login lines are made from a `data` member the caller has
 * already taken out.
 */
#include "service/startup_messages.h"

#include "service/shown_text.h"

namespace service {

Request helloRequest() {
    return {"/client/hello", {}};
}

Request upgradeRequest(const std::string &deviceId) {
    return {"/client/upgrade",
            {{"device_id", deviceId},
             {"device_type", kDeviceType},
             {"client_version", kClientVersion}}};
}

Request loginRequest(const std::string &deviceId, const std::string &password) {
    return {"/client/getDeviceConf",
            {{"device_id", deviceId}, {"device_type", kDeviceType}, {"password", password}}};
}

bool isHelloYes(const Body &body) {
    const auto text = readText(body);
    // Compared byte for byte: "yes", or "YES" with a line break after it, is a no.
    return text && *text == "YES";
}

std::optional<UpgradeOffer> readUpgrade(const Body &body) {
    if (!hasContent(body))
        return std::nullopt;
    const auto answer = readJson(body);
    // A body that is not JSON leaves `answer` empty, which renders as (null) and so ends here too.
    if (resultText(answer) != "1")
        return std::nullopt;
    return UpgradeOffer{memberText(dataOf(answer), "DownloadFiles")};
}

LoginTexts readLoginTexts(const Json *data, const LoginLabels &labels) {
    return {shownText(labels.deviceName + memberText(data, "DeviceName")),
            shownText(labels.supportTel + memberText(data, "SupportTel"))};
}

} // namespace service
