/*
 * Answers the management platform's HTTP requests. PlatformHandler::handle() passes a request to
 * PlatformPages::handle(), turns exceptions into a 500 page and adds the security headers.
 * PlatformPages::handle() finds the route in kRoutes, loads the session, checks form token, role
 * and merchant, and then calls the route's action. A POST claims its one-time token before the
 * action runs; an action that made its change answers with a 303, and the page it leads to can
 * show the result stored under that token's nonce. Signing in runs outside the table, with a
 * cookie, a form token and a throttle of its own.
 */
#include "server/management/platform_handler.h"

#include "server/core/local_time.h"
#include "server/core/request_values.h"
#include "server/core/terminal_number.h"
#include "server/management/platform_pages.h"
#include "server/store/store_error.h"

namespace vserver::management {

namespace {

using Action = HttpResponse (PlatformPages::*)(Page &);

// One address and method with the conditions PlatformPages::handle() checks before it calls the
// action. An action can therefore rely on them and need not repeat the checks.
struct Route {
    const char *method;
    const char *path;
    PlatformHandler::Access access;
    // Works on one merchant's data: an administrator must have chosen one first.
    bool merchantScoped;
    Action action;
    // Changes only the session (signing out, choosing the merchant to look at). Every other
    // POST changes data and is refused to a read-only operator, so a new action is safe unless
    // it says otherwise.
    bool sessionOnly = false;

    bool changes() const { return std::string_view(method) == "POST" && !sessionOnly; }
};

using A = PlatformHandler::Access;
// Paths are compared whole, so an address with a GET and a POST needs two rows, and a query string
// plays no part in the match. The last field is left out for ordinary rows, which makes a POST
// count as a change.
const Route kRoutes[] = {
    {"GET", "/", A::signedIn, false, &PlatformPages::home},
    {"POST", "/logout", A::signedIn, false, &PlatformPages::logout, true},
    {"GET", "/terminals", A::signedIn, true, &PlatformPages::terminals},
    {"GET", "/terminals/add", A::signedIn, true, &PlatformPages::terminalAddForm},
    {"POST", "/terminals/add", A::signedIn, true, &PlatformPages::terminalAdd},
    {"GET", "/terminals/password", A::signedIn, true, &PlatformPages::terminalPassword},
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
    {"POST", "/merchants/select", A::administrator, false, &PlatformPages::merchantSelect, true},
    {"GET", "/operators", A::signedIn, false, &PlatformPages::operators},
    {"POST", "/operators/add", A::signedIn, false, &PlatformPages::operatorAdd},
    {"GET", "/operators/password", A::signedIn, false, &PlatformPages::operatorPassword},
    {"POST", "/operators/reset", A::signedIn, false, &PlatformPages::operatorReset},
    {"POST", "/operators/disable", A::signedIn, false, &PlatformPages::operatorDisable},
    {"POST", "/operators/enable", A::signedIn, false, &PlatformPages::operatorEnable},
    {"POST", "/operators/signout", A::signedIn, false, &PlatformPages::operatorSignOut},
    {"GET", "/audit", A::signedIn, false, &PlatformPages::audit},
};

// The navigation, in order; `administrator` links only for administrators.
struct NavLink {
    const char *path;
    const char *label;
    bool administrator;
};
// The flag only hides a link. Access itself is decided by kRoutes, so a link marked true here
// needs A::administrator there, as /releases and /merchants have.
const NavLink kNavigation[] = {
    {"/", "概况", false},
    {"/terminals", "终端设置管理", false},
    {"/terminals/add", "终端增加", false},
    {"/vouchers", "凭证管理", false},
    {"/consumptions", "消费记录", false},
    {"/report", "报表", false},
    {"/releases", "客户端版本", true},
    {"/merchants", "商户", true},
    {"/operators", "操作员", false},
    {"/audit", "审计日志", false},
};

// The link a page belongs to: its own path, else the longest link its path lies under.
const NavLink *currentLink(const std::string &path) {
    const NavLink *best = nullptr;
    std::size_t bestLength = 0;
    for (const NavLink &link : kNavigation) {
        const std::string_view p = link.path;
        // The slash after the prefix keeps "/consumptions.csv" from counting as under
        // "/consumptions", and "/" from matching anything but the home page. "/terminals/add"
        // matches both "/terminals" and itself, and the longer one wins. A path under no link
        // gives null, and no link is then marked current.
        const bool under =
            path == p ||
            (path.size() > p.size() && path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
        if (under && p.size() > bestLength) {
            best = &link;
            bestLength = p.size();
        }
    }
    return best;
}

constexpr const char *kCookieName = "vsid";
// The login form's own cookie, before any session: its token is bound to it.
constexpr const char *kLoginCookieName = "vlogin";

// Returns the value of the first cookie with this name, or nothing. Header names are compared in
// lower case, so the request must hold them that way. From "a=1; vsid=abc" the loop cuts off
// "a=1", then strips the space before "vsid=abc" and returns "abc".
std::optional<std::string> cookie(const HttpRequest &request, std::string_view name) {
    for (const auto &[key, value] : request.headers) {
        if (key != "cookie")
            continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t semicolon = std::min(rest.find(';'), rest.size());
            std::string_view pair = rest.substr(0, semicolon);
            // The last pair has no semicolon, so semicolon equals rest.size() and one more would
            // run past the end; the minimum stops remove_prefix there and ends the loop.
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

// Runs last, on a finished response, because it looks at the headers already set: a Cache-Control
// chosen by the page, such as the stylesheet's, is kept. The name is compared exactly, so write it
// with these capitals.
void addSecurityHeaders(HttpResponse &response, bool secure) {
    auto &h = response.headers;
    // No script at all, no framing, nothing loaded from elsewhere.
    h.emplace_back("Content-Security-Policy",
                   "default-src 'none'; style-src 'self'; img-src 'self' data:; "
                   "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    h.emplace_back("X-Frame-Options", "DENY");
    h.emplace_back("X-Content-Type-Options", "nosniff");
    h.emplace_back("Referrer-Policy", "no-referrer");
    // Sent only when the server is set up as secure: it tells the browser to use nothing but HTTPS
    // for this host for 365 days, which would lock users out of a plain HTTP installation.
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
    // 303 makes the browser fetch the new address with GET, so refreshing the page does not send
    // the form again. PlatformPages::handle() also reads this status as the sign that an action
    // went through and its token stays used.
    response.status = 303;
    response.headers.emplace_back("Location", location);
    return response;
}

// Without Max-Age or Expires the browser drops the cookie when it ends its own session; the
// server's limits are kept separately in OperatorSessions. HttpOnly hides the value from scripts,
// and SameSite=Strict keeps it off requests started by other sites.
std::string sessionCookie(const std::string &value, bool secure) {
    return std::string(kCookieName) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

// Name and Path must equal those of sessionCookie(), or the browser keeps the old cookie beside
// this one.
std::string clearedCookie(bool secure) {
    return std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

// The path limits this cookie to /login, so the browser does not send it with the other pages.
std::string loginCookie(const std::string &value, bool secure) {
    return std::string(kLoginCookieName) + "=" + value +
           "; Path=/login; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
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
    // A field without a label is shown under its raw form name, so a new field still gets a usable
    // message.
    return std::string(name);
}

// Tests only the start of the content type, so a charset parameter after it is accepted. The
// method is not looked at; both callers have already seen that it is POST.
bool isFormPost(const HttpRequest &request) {
    const std::string *type = request.header("content-type");
    return type && type->rfind("application/x-www-form-urlencoded", 0) == 0;
}

// The form of a nonce: 32 lower-case hex digits. It filters the "done" value, which comes straight
// from the address, before it is used as a store key.
bool isNonce(std::string_view text) {
    return text.size() == 32 && isLowerHex(text);
}

} // namespace

std::string timeText(std::time_t t) {
    return receiptTimeText(t);
}

// decoyHash is the hash of a random password nobody knows, made at the same cost as real ones;
// login() checks against it when the account does not exist. It reads settings, not the moved-from
// options, so settings must be declared before it in the class.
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

// Renders in two steps: the named template with the context, then the layout with that result as
// its content. The three values set first overwrite entries of the same name in the caller's
// context, so an action cannot pass its own "csrf" or "readOnly".
HttpResponse PlatformPages::render(Page &page, const std::string &title,
                                   const std::string &templateName, mstch::map context, int status,
                                   const std::string &error, const std::string &notice) {
    context["csrf"] = page.csrf();
    context["administrator"] = page.administrator();
    context["readOnly"] = page.readOnly();
    mstch::array navigation;
    const NavLink *current = currentLink(page.request.path);
    for (const NavLink &link : kNavigation)
        if (!link.administrator || page.administrator())
            navigation.push_back(mstch::map{{"path", std::string(link.path)},
                                            {"label", std::string(link.label)},
                                            {"current", &link == current}});
    mstch::map layout{
        {"pageTitle", title},
        {"operator", mstch::map{{"login", page.session.op.login},
                                {"administrator", page.administrator()},
                                {"readOnly", page.readOnly()},
                                {"merchantName", page.merchantName},
                                {"navigation", navigation}}},
        {"csrf", page.csrf()},
        {"content", renderer.render(templateName, context)},
    };
    if (!error.empty())
        layout["error"] = error;
    // A page shown after a change tells what the change did.
    const std::string &shown = notice.empty() ? page.done.notice : notice;
    if (!shown.empty())
        layout["notice"] = shown;
    return html(status, renderer.render("layout", layout));
}

// With a page the message appears inside the operator's usual frame with navigation. With null the
// layout gets no operator, which is what callers need before a session is known or after an
// exception.
HttpResponse PlatformPages::message(Page *page, int status, const std::string &title,
                                    const std::string &text) {
    if (page)
        return render(*page, title, "message", {}, status, text);
    mstch::map layout{
        {"pageTitle", title}, {"error", text}, {"content", renderer.render("message", {})}};
    return html(status, renderer.render("layout", layout));
}

HttpResponse PlatformPages::busy() {
    HttpResponse response = message(nullptr, 503, "服务器繁忙", "服务器正忙，请稍后再试。");
    response.headers.emplace_back("Retry-After", "5");
    return response;
}

// Ends a successful change. The notice and the secret are stored under the form's nonce and only
// the nonce goes into the address, so a new password does not land in the browser's history.
// Without a nonce there is nothing to store them under, and a plain redirect is sent.
HttpResponse PlatformPages::done(Page &page, const std::string &location, const std::string &notice,
                                 const std::string &secret) {
    if (page.nonce.empty())
        return redirect(location);
    // "/terminals" becomes "/terminals?done=..." while an address that already has a query gets
    // "&done=..." instead.
    const std::string shown =
        location + (location.find('?') == std::string::npos ? "?" : "&") + "done=" + page.nonce;
    // Stored before the redirect goes out, so the next page finds it. The location is kept too: a
    // repeat of the same form is sent there by handle().
    store.setFormResult(page.session.record.idDigest, page.nonce, {shown, notice, secret});
    return redirect(shown);
}

// Gives nothing once the operator has confirmed, and the action goes on; otherwise the action must
// return the page it gets before changing anything. That page sends the same fields to the same
// path again.
std::optional<HttpResponse> PlatformPages::askFirst(Page &page, const std::string &question,
                                                    const std::string &confirmLabel,
                                                    const std::string &back, bool danger) {
    if (page.confirmed())
        return std::nullopt;
    mstch::array hidden;
    // The old token and confirmation are left out: render() supplies the token, and a copied
    // "confirm" would stand beside the new one.
    for (const auto &[name, value] : page.fields.all())
        if (name != "csrf" && name != "confirm")
            hidden.push_back(mstch::map{{"name", name}, {"value", value}});
    return render(page, "请确认", "confirm",
                  {{"question", question},
                   {"action", page.request.path},
                   {"fields", hidden},
                   {"confirmLabel", confirmLabel},
                   {"danger", danger},
                   {"back", back}});
}

// The order of the checks matters. Addresses open to anyone come first, then route, session, form,
// token, role, read-only and merchant. The token is claimed only after these, so a refused request
// does not use it up, and the action runs last.
HttpResponse PlatformPages::handle(const HttpRequest &request) {
    const std::time_t now = settings.clock();
    // Answered before the session is looked up, because the login page needs its style too.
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
    // The loop does not stop at the first match, as the same path can follow with another method.
    // A known path with the wrong method gets 405, an unknown one 404.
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
        // A GET can simply be made again after signing in. A POST would lose its form on the way,
        // so the operator is told that nothing was done.
        if (request.method == "GET")
            return redirect("/login");
        return message(nullptr, 403, "请重新登录", "登录已过期或未登录，操作没有执行。");
    }

    Page page{request, *session, std::nullopt, {}, {}, now, {}, {}, {}};
    // An administrator's merchant is the one chosen in this session and may be absent. For other
    // operators it comes from their own account, so what the session record holds cannot lead them
    // to another shop's data.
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
    const std::string &digest = session->record.idDigest;
    // Every change carries a token made by a page of this session: another site's form cannot
    // make one.
    std::optional<std::string> nonce;
    if (request.method == "POST") {
        const auto token = fields->get("csrf");
        // formTokenNonce() checks the token against this session's secret and gives back the nonce
        // inside it. From here on a nonce is present exactly for a POST.
        nonce = token ? formTokenNonce(*token, session->record.csrfToken) : std::nullopt;
        if (!nonce)
            return message(&page, 403, "请求无效",
                           "表单已过期或来自其他网站（CSRF 校验失败），操作没有执行。请返回重试。");
    } else if (const auto shown = fields->get("done"); shown && isNonce(*shown)) {
        // The stored result is looked up by session and nonce together, so a copied "done" address
        // shows nothing in another session.
        if (auto result = store.formResult(digest, *shown))
            page.done = std::move(*result);
        page.nonce = *shown;
    }
    page.fields = std::move(*fields);
    if (route->access == A::administrator && !page.administrator())
        return message(&page, 403, "没有权限", "此功能只对管理员开放。");
    // The one place a read-only operator's changes are refused, for every action there is.
    if (route->changes() && page.readOnly())
        return message(&page, 403, "没有权限", "此账号只能查看，不能修改，操作没有执行。");
    // Past this point a merchant-scoped action has a merchant. An administrator who has not chosen
    // one gets the home page, with a flag asking for the choice.
    if (route->merchantScoped && !page.merchantId)
        return render(page, "概况", "home", {{"needsMerchant", true}}, 200);

    // Holds the merchant's place among the heavy pages; it is given back when the last copy of the
    // pointer goes. A null from tryEnter() means the merchant has no place left. Leaving this
    // function releases it, except where the response takes a copy below.
    std::shared_ptr<void> heavySlot;
    if (HeavyPages::isHeavy(request) && page.merchantId) {
        heavySlot = heavy.tryEnter(*page.merchantId);
        if (!heavySlot) {
            HttpResponse refused = message(
                &page, 503, "服务器繁忙", "本商户已有两份长时间的报表或导出正在生成，请稍后再试。");
            refused.headers.emplace_back("Retry-After", "5");
            return refused;
        }
    }

    if (!nonce) {
        HttpResponse response = (this->*(route->action))(page);
        if (heavySlot && response.pieces) // held while the file is still being read
            response.pieces = [slot = heavySlot, pieces = std::move(response.pieces)] {
                return pieces();
            };
        return response;
    }
    // A token is used once. The same form sent again (a double click, a refresh of the
    // answer) is sent where the first one's result is shown, and changes nothing.
    if (!store.claimFormToken(digest, *nonce, now)) {
        const auto result = store.formResult(digest, *nonce);
        if (result && !result->location.empty())
            return redirect(result->location);
        return message(&page, 409, "表单已提交",
                       "此表单已经提交过，操作不会重复执行。请返回后刷新页面。");
    }
    // Gives done() the key under which it stores the result.
    page.nonce = *nonce;
    HttpResponse response;
    try {
        response = (this->*(route->action))(page);
    } catch (...) {
        // Without this a form that failed on an exception could not be sent again. The exception
        // goes on to PlatformHandler::handle(), which makes the 500 page.
        store.releaseFormToken(digest, *nonce);
        throw;
    }
    // A refused or only confirmed form changed nothing: its token may be sent again. Signing
    // out ends the session and its tokens with it.
    if (response.status != 303)
        store.releaseFormToken(digest, *nonce);
    return response;
}

PlatformHandler::PlatformHandler(ManagementStore &store, PlatformSettings settings)
    : pages_(std::make_unique<PlatformPages>(store, std::move(settings))) {}

// Defined here because destroying the unique_ptr needs the complete PlatformPages type.
PlatformHandler::~PlatformHandler() = default;

// The outer frame of a request: exception texts go into logNote for the log, while the operator
// sees a general message. platformExchange() calls this from the threads of several pools, so what
// PlatformPages shares between requests must bear concurrent use.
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

// Takes no request, so the answer has neither session nor navigation, but it still gets the common
// headers.
HttpResponse PlatformHandler::bodyTooLarge() {
    HttpResponse response = pages_->message(nullptr, 413, "输入过长",
                                            "提交的内容过大（表单最多 64 KB），操作没有执行。");
    addSecurityHeaders(response, pages_->settings.secure);
    return response;
}

HttpResponse PlatformHandler::busy() {
    HttpResponse response = pages_->busy();
    addSecurityHeaders(response, pages_->settings.secure);
    return response;
}

// Lists the login addresses by hand because handle() serves them outside kRoutes. The change flag
// comes from Route::changes(), the same test that refuses read-only operators.
std::vector<PlatformHandler::RouteInfo> PlatformHandler::routes() {
    std::vector<RouteInfo> all{{"GET", "/login", Access::anyone, false},
                               {"POST", "/login", Access::anyone, false}};
    for (const Route &r : kRoutes)
        all.push_back({r.method, r.path, r.access, r.changes()});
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
    // Only the login form of this browser signs it in: another site cannot sign the browser
    // into an account of its choosing.
    const auto formCookie = cookie(request, kLoginCookieName);
    const auto token = fields->get("login_csrf");
    // The form's token must be the one derived from this browser's login cookie. Both are compared
    // before the account is looked up, so a foreign form neither costs a password check nor counts
    // as a failure.
    if (!formCookie || !looksLikeCookieValue(*formCookie) || !token ||
        !sameToken(*token, loginFormToken(*formCookie)))
        return loginForm(request, "登录页面已过期或来自其他网站，请重新登录。", 403);
    const std::string login = fields->text("login");
    const std::string password = fields->text("password");
    const std::string &address = request.peerAddress;

    const auto op = login.empty() ? std::nullopt : store.findOperator(login);
    const bool remembered = op && store.knowsLoginAddress(op->id, address);
    bool valid = false;
    bool checked = false;
    // The right password from where the operator signed in before is never delayed.
    if (remembered) {
        valid = verifyPassword(op->passwordHash, password);
        checked = true;
    }
    // Reached by a wrong password from a known address and by each attempt from an unknown one.
    // For the latter the password has not been checked yet, so a delayed attempt costs no hashing
    // and does not reveal whether it was right.
    if (!valid) {
        const std::time_t wait = throttle.waitFor(login, address, remembered, now);
        if (wait > 0)
            return loginForm(request,
                             "密码错误次数过多，请 " + std::to_string(wait) + " 秒后再试。", 429);
    }
    // An unknown account is checked against decoyHash, so it costs a hash like a known one and
    // response time does not tell which accounts exist. The final test on op makes the result
    // false even if the decoy matched.
    if (!checked)
        valid = verifyPassword(op ? op->passwordHash : decoyHash, password) && op;
    if (!valid) {
        const auto failures = throttle.failed(login, address, now);
        // The larger count decides: with few failures on the account but kFreeAttempts from the
        // address, the entry is still written. Fewer failures than that leave no audit entry.
        if (std::max(failures.byAccount, failures.byAddress) >= LoginThrottle::kFreeAttempts)
            store.addAudit({0, now, login, op ? op->merchantId : std::nullopt, "login-throttled",
                            "账号 " + login + " 失败 " + std::to_string(failures.byAccount) +
                                " 次，地址 " + address + " 失败 " +
                                std::to_string(failures.byAddress) + " 次"});
        return loginForm(request, "账号或密码错误。", 401);
    }
    // Said only after the right password, so someone guessing does not learn that the account
    // exists and is disabled.
    if (op->disabled)
        return loginForm(request, "此账号已停用，请联系管理员。", 403);
    throttle.succeeded(login, address, remembered);
    store.rememberLoginAddress(op->id, address, now);
    const auto previous = cookie(request, kCookieName);
    // Opening the new session also drops the one this browser came with. The cookie value leaves
    // only in the response below; the store has its digest.
    const auto opened = sessions.open(op->id, previous, now);
    store.addAudit({0, now, op->login, op->merchantId, "login", address});
    HttpResponse response = redirect("/");
    response.headers.emplace_back("Set-Cookie", sessionCookie(opened.cookieValue, settings.secure));
    return response;
}

HttpResponse PlatformPages::loginForm(const HttpRequest &request, const std::string &error,
                                      int status) {
    // The browser keeps its login cookie, so two open login pages both work.
    auto formCookie = cookie(request, kLoginCookieName);
    // A missing or malformed cookie is replaced by a new random one. A usable one is kept and not
    // set again.
    const bool fresh = !formCookie || !looksLikeCookieValue(*formCookie);
    if (fresh)
        formCookie = randomToken();
    // The token is computed from the cookie, so the server stores nothing for an open login page;
    // login() computes it again and compares.
    mstch::map layout{
        {"pageTitle", std::string("登录")},
        {"content", renderer.render("login", {{"loginToken", loginFormToken(*formCookie)}})}};
    if (!error.empty())
        layout["error"] = error;
    HttpResponse response = html(status, renderer.render("layout", layout));
    if (fresh)
        response.headers.emplace_back("Set-Cookie", loginCookie(*formCookie, settings.secure));
    return response;
}

// Redirects directly instead of through done(): a result stored under the closed session could not
// be shown, since the next page has no session.
HttpResponse PlatformPages::logout(Page &page) {
    if (const auto value = cookie(page.request, kCookieName))
        sessions.close(*value);
    HttpResponse response = redirect("/login");
    response.headers.emplace_back("Set-Cookie", clearedCookie(settings.secure));
    return response;
}

// Finds a terminal only if it belongs to the page's merchant and has a password hash. A malformed
// number, an unknown terminal and another merchant's terminal all give nothing, so the caller
// cannot reveal that a foreign one exists.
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

// The same ownership rule for vouchers. Spaces are removed first, so a number typed as "1234 5678"
// is looked up as "12345678"; the limit of 32 characters applies to what remains, and an empty or
// longer number does not reach the store.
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

} // namespace vserver::management
