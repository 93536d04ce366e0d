#include "server/http/access_log.h"

#include <gtest/gtest.h>

using namespace vserver;

namespace {

TEST(AccessLog, PasswordValuesNeverReachTheLog) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/client/hello", "/client/hello"},
        {"/client/getDeviceConf?device_id=AB&device_type=qr_iphone&password=s3cret",
         "/client/getDeviceConf?device_id=AB&device_type=qr_iphone&password=***"},
        {"/x?password=a%26b&password=again", "/x?password=***&password=***"},
        // Every spelling of the key: case, escapes (twice escaped too), other separators.
        {"/x?pass%77ord=s3cret&days=1", "/x?pass%77ord=***&days=1"},
        {"/x?Password=s3cret", "/x?Password=***"},
        {"/x?PASSWORD=s3cret", "/x?PASSWORD=***"},
        {"/x?device_id=1;password=s3cret", "/x?device_id=1;password=***"},
        {"/x?password%00=s3cret", "/x?password%00=***"},
        {"/x?pass%2577ord=s3cret", "/x?pass%2577ord=***"},
        {"/x?%70assword=s3cret", "/x?%70assword=***"},
        {"/x?old_password=s3cret&passwords=s3cret", "/x?old_password=***&passwords=***"},
        {"/x?password%3Ds3cret", "/x?***"}, // no '=' of its own: all of it
        {"/x?password", "/x?***"},
        {"/x?%zz=s3cret&a=1", "/x?***&a=1"}, // unreadable key
        {"/x?voucher_no=password", "/x?voucher_no=password"},
        // Bytes slipped into the word, raw or escaped, do not hide it.
        {"/x?pass\xFFword=s3cret&days=1", "/x?pass\xFFword=***&days=1"},
        {"/x?pass%FFword=s3cret", "/x?pass%FFword=***"},
        {std::string("/x?pass\0word=s3cret", 19), std::string("/x?pass\0word=***", 16)},
        {"/x?pass_word=s3cret&pwd=s3cret", "/x?pass_word=***&pwd=***"},
        {"/x?%zz", "/x?***"},
        {"/x?pass%2=s3cret", "/x?***"},
        // A second '?': what follows is hidden, whatever key it seems to carry.
        {"/x?device_id=1?password=s3cret&days=1", "/x?device_id=1?***&days=1"},
        {"/x?device_id=1?s3cret", "/x?device_id=1?***"},
        // Absolute targets: the user information goes whole.
        {"http://till:s3cret@host/client/hello?days=1", "http://***@host/client/hello?days=1"},
        {"http://host/client/hello", "http://host/client/hello"},
        {"//till:s3cret@host/x", "//***@host/x"},
        // Path segments named like a password.
        {"/client/password=s3cret/x", "/client/password=***/x"},
        {"/client/x;password=s3cret?days=1", "/client/x;password=***?days=1"},
        {"/client/password/s3cret/x", "/client/password/***/x"},
        {"/client/Pass%77ord:s3cret", "/client/Pass%77ord:***"},
        {"/client/%zz/x", "/client/***/x"},
        {"/client/getVoucherInfo", "/client/getVoucherInfo"},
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
    const std::string noted = accessLine(0, "::1", "GET", "/client/hello", 500, 0, "disk full\n");
    EXPECT_NE(noted.find(" 500 0 (disk full\\x0A)"), std::string::npos) << noted;
}

} // namespace
