/*
 * Joins labelled lines with newlines, none after the last, and puts the consume type directly
 * behind both the consumed and the remaining count.
 */
#include "server/protocol/receipt.h"

#include "server/core/local_time.h"

namespace vserver {

std::string receiptText(const std::string &deviceName, const Consumption &c) {
    return "终端：" + deviceName + "\n" + "凭证号：" + c.voucherNo + "\n" + "标题：" + c.title +
           "\n" + "本次消费：" + std::to_string(c.count) + c.consumeType + "\n" + "剩余：" +
           std::to_string(c.usesLeftAfter) + c.consumeType + "\n" + "时间：" +
           receiptTimeText(c.at);
}

} // namespace vserver
