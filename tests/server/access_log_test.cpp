#include "access_log.h"

#include <gtest/gtest.h>

using namespace vserver;

namespace {

TEST(AccessLog, PasswordValuesNeverReachTheLog) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/client/hello", "/client/hello"},
        {"/client/getDeviceConf?device_id=AB&device_type=qr_iphone&password=s3cret",
         "/client/getDeviceConf?device_id=AB&device_type=qr_iphone&password=***"},
        {"/x?password=a%26b&password=again", "/x?password=***&password=***"},
        {"/x?pass%77ord=s3cret&days=1", "/x?pass%77ord=***&days=1"}, // the key decoded
        {"/x?%zz=s3cret&a=1", "/x?***&a=1"},                         // unreadable key
        {"/x?password", "/x?password"},
        {"/x?passwords=kept", "/x?passwords=kept"},
    };
    for (const auto &[target, logged] : cases)
        EXPECT_EQ(redactedTarget(target), logged) << target;
}

TEST(AccessLog, OneLinePerRequestWhateverTheTargetHolds) {
    const std::string line =
        accessLine(0, "127.0.0.1", "GET", "/client/x?password=pw&v=a\nb\xff\\", 200, 22);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("pw"), std::string::npos);
    EXPECT_NE(line.find(" 127.0.0.1 GET /client/x?password=***&v=a\\x0Ab\\xFF\\x5C 200 22"),
              std::string::npos)
        << line;
}

} // namespace
