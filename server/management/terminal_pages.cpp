// 终端设置管理 and 终端增加: the merchant's terminals, binding, passwords, names.

#include "server/core/local_time.h"
#include "server/core/terminal_number.h"
#include "server/management/form_checks.h"
#include "server/management/platform_pages.h"

namespace vserver::management {

namespace {

constexpr std::size_t kNameBytes = 64;
constexpr std::size_t kTelBytes = 32;

// Accepts 1 to 32 ASCII letters, digits, underscores, hyphens and dots. The ranges are written
// out, so the locale has no say, and the bytes of a Chinese character are refused.
bool isDeviceType(const std::string &type) {
    if (type.empty() || type.size() > 32)
        return false;
    for (const char c : type)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// The kinds of terminal a shop binds, in its own words: the value is what the terminal
// program sends.
struct DeviceType {
    const char *value;
    const char *label;
};
// An entry added here is offered in the form, accepted by terminalAdd and named in the list. The
// default "qr_iphone" is also written out in terminalAddForm and terminalAdd, so change it in all
// three places.
constexpr DeviceType kDeviceTypes[] = {{"qr_iphone", "扫码终端（手机程序）"}};

// The list shows the label up to its full-width bracket: "扫码终端（手机程序）" becomes "扫码终端". A label
// without a bracket is kept whole, since find then gives npos. A type missing from the table is
// shown as stored.
std::string deviceTypeText(const std::string &type) {
    for (const DeviceType &t : kDeviceTypes)
        if (type == t.value)
            return std::string(t.label).substr(0, std::string(t.label).find("（"));
    return type;
}

// Marks the chosen type as selected, so a form that comes back with an error keeps the choice.
mstch::array deviceTypeChoices(const std::string &chosen) {
    mstch::array list;
    for (const DeviceType &t : kDeviceTypes)
        list.push_back(mstch::map{{"value", std::string(t.value)},
                                  {"label", std::string(t.label)},
                                  {"selected", chosen == t.value}});
    return list;
}

bool knownDeviceType(const std::string &type) {
    for (const DeviceType &t : kDeviceTypes)
        if (type == t.value)
            return true;
    return false;
}

mstch::map passwordContext(const TerminalRecord &terminal, const std::string &password) {
    return {{"deviceId", terminal.deviceId}, {"name", terminal.deviceName}, {"password", password}};
}

} // namespace

HttpResponse PlatformPages::terminals(Page &page) {
    return terminalList(page, 200, {}, {});
}

// Also the page on which the other terminal actions report a terminal they cannot find or a name
// they refuse, hence the status and the texts. It needs a chosen merchant.
HttpResponse PlatformPages::terminalList(Page &page, int status, const std::string &error,
                                         const std::string &notice) {
    mstch::array rows;
    // The start of today is passed along for the count of today's consumptions. Unlike the
    // overview page, this list keeps terminals that have not been seen, with a dash for the time.
    for (const TerminalSummary &s :
         store.terminalSummaries(*page.merchantId, periodStart(page.now, 1))) {
        rows.push_back(mstch::map{
            {"deviceId", s.terminal.deviceId},
            {"name", s.terminal.deviceName},
            {"tel", s.terminal.supportTel},
            {"deviceTypeText", deviceTypeText(s.terminal.deviceType)},
            {"lastSeen", s.lastSeenAt ? timeText(*s.lastSeenAt) : std::string("—")},
            {"today", std::to_string(s.consumptionsToday)},
        });
    }
    return render(page, "终端设置管理", "terminals", {{"terminals", rows}}, status, error, notice);
}

HttpResponse PlatformPages::terminalAddForm(Page &page) {
    return render(page, "终端增加", "terminal_add",
                  {{"deviceTypes", deviceTypeChoices("qr_iphone")}});
}

// The checks run in order, and each later one is guarded by check.ok(), so the first error is the
// one reported and nothing is bound until they have all passed.
HttpResponse PlatformPages::terminalAdd(Page &page) {
    FormChecks check(page.fields);
    // The limit is well above twelve digits to leave room for the separators people type or paste.
    const std::string typed = check.text("device_id", "设置号", 64);
    const std::string name = check.text("name", "终端名称", kNameBytes);
    const std::string tel = check.text("tel", "联系电话", kTelBytes);
    std::string type = check.text("device_type", "设备类型", 32, false);
    if (type.empty())
        type = "qr_iphone";
    // The normalized number is what gets looked up and stored; the typed text is kept for showing
    // the form again.
    const auto number = normalizeTerminalNumber(typed);
    if (check.ok() && !number)
        check.fail(
            "设置号必须是十二位十六进制数字（可带冒号、横线或空格），例如 00:1A:2B:3C:4D:5E。");
    if (check.ok() && (!isDeviceType(type) || !knownDeviceType(type)))
        check.fail("请选择设备类型。");
    // Reaching this point means that number holds a value, because a missing one has already
    // failed the check. Dropping the guard would dereference an empty optional.
    if (check.ok()) {
        // A number bound to another merchant is refused in the same words as any number that
        // cannot be used: which numbers other shops have is none of this one's business.
        const auto existing = store.findTerminal(*number);
        // A record without a password hash does not count as bound, so its number can be bound
        // again, whichever merchant the record names.
        if (existing && !existing->passwordHash.empty())
            check.fail(existing->merchantId == *page.merchantId
                           ? "此终端已经绑定；如需新密码，请在“终端设置管理”中重置密码。"
                           : "此终端号不可用。");
    }
    if (!check.ok())
        return render(page, "终端增加", "terminal_add",
                      {{"deviceId", typed},
                       {"name", name},
                       {"tel", tel},
                       {"deviceTypes", deviceTypeChoices(type)}},
                      400, check.error());
    // The record goes in without a password; bindTerminalAudited hands back the one the terminal
    // will log in with.
    const TerminalRecord terminal{*number, *page.merchantId, type, name, tel, ""};
    const std::string password =
        bindTerminalAudited(store, page.actor(), terminal, settings.terminalHashCost);
    // The address carries the device number alone. The password travels separately through done(),
    // and terminalPassword takes it from page.done.secret.
    return done(page, "/terminals/password?device_id=" + terminal.deviceId, "终端已绑定。",
                password);
}

// The password of the change just made, shown this once; a refresh shows it no more.
HttpResponse PlatformPages::terminalPassword(Page &page) {
    const auto terminal = ownTerminal(page, page.fields.text("device_id"));
    if (!terminal)
        return terminalList(page, 404, "没有此终端。", {});
    // Copied before the store is told to forget it. On a later visit the secret is empty and the
    // page is rendered without a password.
    const std::string password = page.done.secret;
    if (!password.empty())
        store.forgetFormSecret(page.session.record.idDigest, page.nonce);
    return render(page, "终端密码", "terminal_password", passwordContext(*terminal, password));
}

HttpResponse PlatformPages::terminalReset(Page &page) {
    const auto terminal = ownTerminal(page, page.fields.text("device_id"));
    if (!terminal)
        return terminalList(page, 404, "没有此终端。", {});
    // While askFirst gives a page, that page is the answer and nothing has changed yet. The
    // terminal is looked up before this, so the question can name it and an unknown number is
    // refused without asking.
    if (auto ask = askFirst(page,
                            "重置终端 " + terminal->deviceId + "（" + terminal->deviceName +
                                "）的密码？旧密码将不能再登录。",
                            "重置密码", "/terminals"))
        return *ask;
    const auto password = resetTerminalPassword(store, page.actor(), *page.merchantId,
                                                terminal->deviceId, settings.terminalHashCost);
    // Empty when the terminal could not be reset after all, for example because it was unbound
    // while the question was open.
    if (!password)
        return terminalList(page, 404, "没有此终端。", {});
    return done(page, "/terminals/password?device_id=" + terminal->deviceId,
                "新密码已生效，旧密码不能再登录。", *password);
}

// Goes ahead without a question, unlike reset and unbind, as the terminal's login is not touched.
// A refused name or telephone number brings back the list with the error.
HttpResponse PlatformPages::terminalRename(Page &page) {
    const auto terminal = ownTerminal(page, page.fields.text("device_id"));
    if (!terminal)
        return terminalList(page, 404, "没有此终端。", {});
    FormChecks check(page.fields);
    const std::string name = check.text("name", "终端名称", kNameBytes);
    const std::string tel = check.text("tel", "联系电话", kTelBytes);
    if (!check.ok())
        return terminalList(page, 400, check.error(), {});
    renameTerminalAudited(store, page.actor(), *page.merchantId, terminal->deviceId, name, tel);
    return done(page, "/terminals", "终端 " + terminal->deviceId + " 已改名。");
}

HttpResponse PlatformPages::terminalUnbind(Page &page) {
    const auto terminal = ownTerminal(page, page.fields.text("device_id"));
    if (!terminal)
        return terminalList(page, 404, "没有此终端。", {});
    if (auto ask = askFirst(page,
                            "解除终端 " + terminal->deviceId + "（" + terminal->deviceName +
                                "）的绑定？此终端将不能再登录，消费记录保留。",
                            "解除绑定", "/terminals", true))
        return *ask;
    // False when there was nothing left to unbind, as when another request did it first; the
    // answer is then that of an unknown terminal.
    if (!unbindTerminalAudited(store, page.actor(), *page.merchantId, terminal->deviceId))
        return terminalList(page, 404, "没有此终端。", {});
    return done(page, "/terminals", "终端 " + terminal->deviceId + " 已解除绑定。");
}

} // namespace vserver::management
