#pragma once

#include <mstch/mstch.hpp>

#include <string>
#include <string_view>

namespace vserver::management {

// Escapes a text for HTML element content and quoted attribute values.
std::string escapeHtml(std::string_view text);

// The platform's pages from the mustache templates built into the server. Every {{value}} is
// escaped by escapeHtml; templates use {{{...}}} only for markup the platform made itself.
class PageRenderer final {
public:
    PageRenderer();

    // Renders template `name` with `context`; the templates are each other's partials.
    std::string render(const std::string &name, const mstch::map &context) const;

    // The stylesheet served as /static/style.css.
    static std::string_view stylesheet();

private:
    std::map<std::string, std::string> templates_;
    // The templates some template names with {{> name}}: mstch parses every partial it is
    // given at every render, so it gets only these.
    std::map<std::string, std::string> partials_;
};

} // namespace vserver::management
