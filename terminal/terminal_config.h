#pragma once

#include "platform/credential_store.h"
#include "platform/interface_query.h"
#include "service/http_get.h"
#include "service/transport.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <string>

// Everything the controller needs from outside, chosen at launch (tests give their own).
// What is left empty is the real thing: HTTP to `serviceBaseAddress` within `limits`, the
// desktop's opener, the end of the process, the system clock.
struct TerminalConfig {
    std::string serviceBaseAddress = "http://127.0.0.1:8471";
    std::string interfaceName = "en0";
    service::TransferLimits limits;
    std::shared_ptr<CredentialStore> credentials; // the protected store of the password
    std::shared_ptr<InterfaceQuery> interfaces;   // the system query behind the identity
    QString documentsDirectory;                   // where "Pass.txt" may lie

    service::Transport transport;                     // sends a message, gives the answer's body
    std::function<bool(const QString &)> openAddress; // hands an http(s) address to the desktop
    std::function<void()> exit;                       // "退出": ends the process with status 0
    std::function<QDateTime()> clock;                 // the time now

    // Fills what is left empty with the real thing.
    void completeWithSystem();
};
