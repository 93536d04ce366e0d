#pragma once

#include "platform/credential_store.h"
#include "platform/interface_query.h"
#include "service/http_get.h"

#include <QString>

#include <memory>
#include <string>

// Everything the controller needs from outside, chosen at launch (tests give their own).
struct TerminalConfig {
    std::string serviceBaseAddress = "http://127.0.0.1:8471";
    std::string interfaceName = "en0";
    service::TransferLimits limits;
    std::shared_ptr<CredentialStore> credentials; // the protected store of the password
    std::shared_ptr<InterfaceQuery> interfaces;   // the system query behind the identity
    QString documentsDirectory;                   // where "Pass.txt" may lie
};
