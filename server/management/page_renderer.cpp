/*
 * Holds the built-in page templates and turns one of them, with a context, into HTML. The
 * constructor hands mstch the escaper, copies the templates into a map and scans them for the
 * names they include. render() then reads those maps without changing them, and throws on a
 * template name the map lacks.
 */
#include "server/management/page_renderer.h"

#include "platform_assets.h"

#include <mutex>
#include <stdexcept>

namespace vserver::management {

// Works byte by byte: none of the replaced characters can occur inside a multi-byte UTF-8
// sequence, so Chinese text passes unchanged.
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
    for (const auto &[name, text] : templates_) {
        for (auto at = text.find("{{>"); at != std::string::npos; at = text.find("{{>", at)) {
            at += 3;
            const auto end = text.find("}}", at);
            if (end == std::string::npos)
                break;
            std::string partial = text.substr(at, end - at);
            // A tag written {{> row }} yields the name with a space on both sides, trimmed here to
            // "row". A name of spaces alone is emptied by the first erase, and the second then has
            // nothing to remove.
            partial.erase(0, partial.find_first_not_of(' '));
            partial.erase(partial.find_last_not_of(' ') + 1);
            if (const auto it = templates_.find(partial); it != templates_.end())
                partials_.insert(*it);
        }
    }
}

std::string PageRenderer::render(const std::string &name, const mstch::map &context) const {
    const auto it = templates_.find(name);
    if (it == templates_.end())
        throw std::logic_error("no page template " + name);
    return mstch::render(it->second, context, partials_);
}

std::string_view PageRenderer::stylesheet() {
    return kPlatformStylesheet;
}

} // namespace vserver::management
