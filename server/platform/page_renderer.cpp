/*
 * Renders named mustache templates and escapes text for HTML. The constructor installs escapeHtml
 * as mstch's escaper and indexes kPlatformTemplates by name; render then looks a page up there and
 * fills it from the caller's context.
 */
#include "page_renderer.h"

#include "platform_assets.h"

#include <mutex>
#include <stdexcept>

namespace vserver::platform {

// The ampersands this adds are not escaped again, because it reads text and writes to out;
// escaping a finished result a second time would turn &lt; into &amp;lt;.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '`':
            out += "&#96;";
            break;
        case '=':
            out += "&#61;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

PageRenderer::PageRenderer() {
    // mstch's escaper is one setting of the library: set it once, before any page renders.
    static std::once_flag escaperSet;
    std::call_once(escaperSet, [] {
        mstch::config::escape = [](const std::string &text) { return escapeHtml(text); };
    });
    for (const auto &asset : kPlatformTemplates)
        templates_.emplace(asset.name, asset.text);
}

std::string PageRenderer::render(const std::string &name, const mstch::map &context) const {
    const auto it = templates_.find(name);
    if (it == templates_.end())
        throw std::logic_error("no page template " + name);
    // The whole map goes along as the partials, so a template can include another by its name.
    return mstch::render(it->second, context, templates_);
}

std::string_view PageRenderer::stylesheet() {
    return kPlatformStylesheet;
}

} // namespace vserver::platform
