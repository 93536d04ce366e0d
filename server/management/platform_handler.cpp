#include "server/management/platform_handler.h"

#include "server/core/local_time.h"
#include "server/core/terminal_number.h"
#include "server/management/platform_pages.h"
#include "server/store/store_error.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vserver::management {

namespace {

using Action = HttpResponse (PlatformPages::*)(Page &);

struct Route {
    const char *method;
    const char *path;
    PlatformHandler::Access access;
    // Works on one merchant's data: an administrator must have chosen one first.
    bool merchantScoped;
    Action action;
};

using A = PlatformHandler::Access;
const Route kRoutes[] = {
    {"GET", "/", A::signedIn, false, &PlatformPages::home},
    {"POST", "/logout", A::signedIn, false, &PlatformPages::logout},
    {"GET", "/terminals", A::signedIn, true, &PlatformPages::terminals},
    {"GET", "/terminals/add", A::signedIn, true, &PlatformPages::terminalAddForm},
    {"POST", "/terminals/add", A::signedIn, true, &PlatformPages::terminalAdd},
    {"POST", "/terminals/reset", A::signedIn, true, &PlatformPages::terminalReset},
    {"POST", "/terminals/rename", A::signedIn, true, &PlatformPages::terminalRename},
    {"POST", "/terminals/unbind", A::signedIn, true, &PlatformPages::terminalUnbind},
    {"GET", "/vouchers", A::signedIn, true, &PlatformPages::vouchers},
    {"GET", "/vouchers/issue", A::signedIn, true, &PlatformPages::voucherIssueForm},
    {"POST", "/vouchers/issue", A::signedIn, true, &PlatformPages::voucherIssue},
    {"GET", "/vouchers/batch", A::signedIn, true, &PlatformPages::voucherBatch},
    {"GET", "/vouchers/sheet", A::signedIn, true, &PlatformPages::voucherSheet},
    {"GET", "/vouchers/find", A::signedIn, true, &PlatformPages::voucherFind},
    {"POST", "/vouchers/void", A::signedIn, true, &PlatformPages::voucherVoid},
    {"POST", "/vouchers/restore", A::signedIn, true, &PlatformPages::voucherRestore},
    {"GET", "/vouchers/batch.csv", A::signedIn, true, &PlatformPages::batchCsv},
    {"GET", "/consumptions", A::signedIn, true, &PlatformPages::consumptions},
    {"GET", "/consumptions.csv", A::signedIn, true, &PlatformPages::consumptionsCsv},
    {"GET", "/consumptions/reverse", A::signedIn, true, &PlatformPages::reverseForm},
    {"POST", "/consumptions/reverse", A::signedIn, true, &PlatformPages::reverse},
    {"GET", "/report", A::signedIn, true, &PlatformPages::report},
    {"GET", "/report.csv", A::signedIn, true, &PlatformPages::reportCsv},
    {"GET", "/releases", A::administrator, false, &PlatformPages::releases},
    {"POST", "/releases/publish", A::administrator, false, &PlatformPages::releasePublish},
    {"POST", "/releases/withdraw", A::administrator, false, &PlatformPages::releaseWithdraw},
    {"GET", "/merchants", A::administrator, false, &PlatformPages::merchants},
    {"POST", "/merchants/select", A::administrator, false, &PlatformPages::merchantSelect},
    {"GET", "/operators", A::administrator, false, &PlatformPages::operators},
    {"POST", "/operators/add", A::administrator, false, &PlatformPages::operatorAdd},
    {"GET", "/audit", A::administrator, false, &PlatformPages::audit},
};

constexpr const char *kCookieName = "vsid";

std::optional<std::string> cookie(const HttpRequest &request, std::string_view name) {
    for (const auto &[key, value] : request.headers) {
        if (key != "cookie")
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t semicolon = std::min(rest.find(';'), rest.size());
            std::string_view pair = rest.substr(0, semicolon);
            rest.remove_prefix(std::min(semicolon + 1, rest.size()));
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            const std::size_t eq = pair.find('=');
            if (eq != std::string_view::npos && pair.substr(0, eq) == name)
                return std::string(pair.substr(eq + 1));
        }
    }
    return std::nullopt;
}

void addSecurityHeaders(HttpResponse &response, bool secure) {
    auto &h = response.headers;
    // No script at all, no framing, nothing loaded from elsewhere.
    h.emplace_back("Content-Security-Policy",
                   "default-src 'none'; style-src 'self'; img-src 'self' data:; "
                   "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    h.emplace_back("X-Frame-Options", "DENY");
    h.emplace_back("X-Content-Type-Options", "nosniff");
    h.emplace_back("Referrer-Policy", "no-referrer");
    if (secure)
        h.emplace_back("Strict-Transport-Security", "max-age=31536000");
    bool cacheSet = false;
    for (const auto &[name, value] : h)
        cacheSet = cacheSet || name == "Cache-Control";
    // Pages show a shop's data and some show passwords: none may be kept by a browser or proxy.
    if (!cacheSet)
        h.emplace_back("Cache-Control", "no-store");
}

HttpResponse redirect(const std::string &location) {
    HttpResponse response;
    response.status = 303;
    response.headers.emplace_back("Location", location);
    return response;
}

std::string sessionCookie(const std::string &value, bool secure) {
    return std::string(kCookieName) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

std::string clearedCookie(bool secure) {
    return std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

// The words the forms show for their fields, for messages about a field.
std::string fieldLabel(std::string_view name) {
    static const std::pair<std::string_view, const char *> kLabels[] = {
        {"title", "标题"},
        {"remark", "说明"},
        {"uses", "可用次数"},
        {"count", "张数"},
        {"name", "终端名称"},
        {"tel", "联系电话"},
        {"device_id", "设置号"},
        {"device_type", "设备类型"},
        {"version", "版本号"},
        {"url", "下载地址"},
        {"login", "账号"},
        {"password", "密码"},
        {"merchant", "商户"},
        {"expires", "有效期至"},
        {"consume_type", "消费单位"},
        {"default_count", "默认消费数量"},
        {"number", "凭证号"},
        {"reason", "冲正原因"},
    };
    for (const auto &[key, label] : kLabels)
        if (key == name)
            return label;
    return std::string(name);
}

bool isFormPost(const HttpRequest &request) {
    const std::string *type = request.header("content-type");
    return type && type->rfind("application/x-www-form-urlencoded", 0) == 0;
}

} // namespace

std::string timeText(std::time_t t) {
    return receiptTimeText(t);
}

PlatformPages::PlatformPages(ManagementStore &s, PlatformSettings options)
    : store(s), settings(std::move(options)), sessions(s), throttle(s),
      decoyHash(hashPassword(randomToken(), settings.hashCost)) {}

HttpResponse PlatformPages::html(int status, std::string body) const {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(body);
    return response;
}

HttpResponse PlatformPages::render(Page &page, const std::string &title,
                                   const std::string &templateName, mstch::map context, int status,
                                   const std::string &error, const std::string &notice) {
    context["csrf"] = page.csrf();
    context["administrator"] = page.administrator();
    mstch::map layout{
        {"pageTitle", title},
        {"operator", mstch::map{{"login", page.session.op.login},
                                {"administrator", page.administrator()},
                                {"merchantName", page.merchantName}}},
        {"csrf", page.csrf()},
        {"content", renderer.render(templateName, context)},
    };
    if (!error.empty())
        layout["error"] = error;
    if (!notice.empty())
        layout["notice"] = notice;
    return html(status, renderer.render("layout", layout));
}

HttpResponse PlatformPages::message(Page *page, int status, const std::string &title,
                                    const std::string &text) {
    if (page)
        return render(*page, title, "message", {}, status, text);
    mstch::map layout{
        {"pageTitle", title}, {"error", text}, {"content", renderer.render("message", {})}};
    return html(status, renderer.render("layout", layout));
}

HttpResponse PlatformPages::handle(const HttpRequest &request) {
    const std::time_t now = settings.clock();
    if (request.path == "/static/style.css" && request.method == "GET") {
        HttpResponse css;
        css.contentType = "text/css; charset=utf-8";
        css.body = std::string(PageRenderer::stylesheet());
        css.headers.emplace_back("Cache-Control", "max-age=3600");
        return css;
    }
    if (request.path == "/login") {
        if (request.method == "POST")
            return login(request);
        if (request.method == "GET")
            return loginForm(request, "", 200);
    }
    const Route *route = nullptr;
    bool pathKnown = false;
    for (const Route &r : kRoutes) {
        if (request.path != r.path)
            continue;
        pathKnown = true;
        if (request.method == r.method)
            route = &r;
    }
    if (!route) {
        if (pathKnown) {
            HttpResponse refused =
                message(nullptr, 405, "请求方法不允许", "此地址不接受这种请求。");
            return refused;
        }
        return message(nullptr, 404, "页面不存在", "没有这个页面。");
    }

    const auto cookieValue = cookie(request, kCookieName);
    std::optional<ActiveSession> session;
    if (cookieValue)
        session = sessions.find(*cookieValue, now);
    if (!session) {
        if (request.method == "GET")
            return redirect("/login");
        return message(nullptr, 403, "请重新登录", "登录已过期或未登录，操作没有执行。");
    }

    Page page{request, *session, std::nullopt, {}, {}, now};
    if (session->op.role == OperatorRole::administrator)
        page.merchantId = session->record.merchantId;
    else
        page.merchantId = session->op.merchantId;
    if (page.merchantId)
        page.merchantName = store.merchantName(*page.merchantId).value_or("");

    FormError formError;
    std::optional<FormFields> fields;
    if (request.method == "POST") {
        if (!isFormPost(request))
            return message(&page, 415, "请求无效", "表单格式不正确，操作没有执行。");
        fields = parseForm(request.body, formError, {"remark"}, fieldLabel);
    } else {
        fields = parseForm(request.rawQuery, formError, {}, fieldLabel);
    }
    if (!fields)
        return message(&page, 400, "输入不正确", formError.message + "操作没有执行。");
    // Every change carries the session's own token: another site's form cannot make one.
    if (request.method == "POST") {
        const auto token = fields->get("csrf");
        if (!token || !sameToken(*token, session->record.csrfToken))
            return message(&page, 403, "请求无效",
                           "表单已过期或来自其他网站（CSRF 校验失败），操作没有执行。请返回重试。");
    }
    page.fields = std::move(*fields);
    if (route->access == A::administrator && !page.administrator())
        return message(&page, 403, "没有权限", "此功能只对管理员开放。");
    if (route->merchantScoped && !page.merchantId)
        return render(page, "概况", "home", {{"needsMerchant", true}}, 200);
    return (this->*(route->action))(page);
}

PlatformHandler::PlatformHandler(ManagementStore &store, PlatformSettings settings)
    : pages_(std::make_unique<PlatformPages>(store, std::move(settings))) {}

PlatformHandler::~PlatformHandler() = default;

HttpResponse PlatformHandler::handle(const HttpRequest &request) {
    HttpResponse response;
    try {
        response = pages_->handle(request);
    } catch (const StoreError &e) {
        response = pages_->message(nullptr, 500, "服务器错误", "数据库暂时不可用，请稍后再试。");
        response.logNote = e.what();
    } catch (const std::exception &e) {
        response = pages_->message(nullptr, 500, "服务器错误", "服务器内部错误，请稍后再试。");
        response.logNote = e.what();
    }
    addSecurityHeaders(response, pages_->settings.secure);
    return response;
}

HttpResponse PlatformHandler::bodyTooLarge() {
    HttpResponse response = pages_->message(nullptr, 413, "输入过长",
                                            "提交的内容过大（表单最多 64 KB），操作没有执行。");
    addSecurityHeaders(response, pages_->settings.secure);
    return response;
}

std::vector<PlatformHandler::RouteInfo> PlatformHandler::routes() {
    std::vector<RouteInfo> all{{"GET", "/login", Access::anyone},
                               {"POST", "/login", Access::anyone}};
    for (const Route &r : kRoutes)
        all.push_back({r.method, r.path, r.access});
    return all;
}

// Sets and clears the session cookie.
HttpResponse PlatformPages::login(const HttpRequest &request) {
    const std::time_t now = settings.clock();
    FormError formError;
    const auto fields =
        isFormPost(request) ? parseForm(request.body, formError, {}, fieldLabel) : std::nullopt;
    if (!fields)
        return loginForm(request, "账号或密码格式不正确。", 400);
    const std::string login = fields->text("login");
    const std::string password = fields->text("password");
    const std::string accountKey = LoginThrottle::accountKey(login);
    const std::string addressKey = LoginThrottle::addressKey(request.peerAddress);
    const std::time_t wait =
        std::max(throttle.waitSeconds(accountKey, now), throttle.waitSeconds(addressKey, now));
    if (wait > 0)
        return loginForm(request, "密码错误次数过多，请 " + std::to_string(wait) + " 秒后再试。",
                         429);

    const auto op = login.empty() ? std::nullopt : store.findOperator(login);
    const bool valid = verifyPassword(op ? op->passwordHash : decoyHash, password) && op;
    if (!valid) {
        const std::int64_t byAccount = throttle.fail(accountKey, now);
        const std::int64_t byAddress = throttle.fail(addressKey, now);
        if (std::max(byAccount, byAddress) >= LoginThrottle::kFreeAttempts)
            store.addAudit({0, now, login, op ? op->merchantId : std::nullopt, "login-throttled",
                            "账号 " + login + " 失败 " + std::to_string(byAccount) + " 次，地址 " +
                                request.peerAddress + " 失败 " + std::to_string(byAddress) +
                                " 次"});
        return loginForm(request, "账号或密码错误。", 401);
    }
    throttle.clear(accountKey);
    const auto previous = cookie(request, kCookieName);
    const auto opened = sessions.open(op->id, previous, now);
    store.addAudit({0, now, op->login, op->merchantId, "login", request.peerAddress});
    HttpResponse response = redirect("/");
    response.headers.emplace_back("Set-Cookie", sessionCookie(opened.cookieValue, settings.secure));
    return response;
}

HttpResponse PlatformPages::loginForm(const HttpRequest &, const std::string &error, int status) {
    mstch::map layout{{"pageTitle", std::string("登录")},
                      {"content", renderer.render("login", {})}};
    if (!error.empty())
        layout["error"] = error;
    return html(status, renderer.render("layout", layout));
}

HttpResponse PlatformPages::logout(Page &page) {
    if (const auto value = cookie(page.request, kCookieName))
        sessions.close(*value);
    HttpResponse response = redirect("/login");
    response.headers.emplace_back("Set-Cookie", clearedCookie(settings.secure));
    return response;
}

std::optional<TerminalRecord> PlatformPages::ownTerminal(const Page &page,
                                                         const std::string &typed) {
    const auto number = normalizeTerminalNumber(typed);
    if (!number || !page.merchantId)
        return std::nullopt;
    auto terminal = store.findTerminal(*number);
    if (!terminal || terminal->merchantId != *page.merchantId || terminal->passwordHash.empty())
        return std::nullopt;
    return terminal;
}

std::optional<VoucherRecord> PlatformPages::ownVoucher(const Page &page, const std::string &typed) {
    std::string number;
    for (const char c : typed)
        if (c != ' ')
            number += c;
    if (number.empty() || number.size() > 32 || !page.merchantId)
        return std::nullopt;
    auto voucher = store.findVoucher(number);
    if (!voucher || voucher->merchantId != *page.merchantId)
        return std::nullopt;
    return voucher;
}

namespace {

// A small pool of threads of the platform's own.
class Workers final {
public:
    explicit Workers(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { run(); });
    }
    ~Workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto &t : threads_)
            t.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

HttpHandler platformExchange(PlatformHandler &handler, unsigned workers) {
    auto pool = std::make_shared<Workers>(workers);
    return [&handler, pool](HttpRequest &&request, HttpResponder respond) {
        pool->post([&handler, request = std::move(request), respond] {
            respond.send(handler.handle(request));
        });
    };
}

} // namespace vserver::management
