#pragma once

#include "server/management/form_fields.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vserver::management {

// Checks the fields of one form, keeping the first complaint in words for the operator.
class FormChecks final {
public:
    explicit FormChecks(const FormFields &fields) : fields_(fields) {}

    // A text of 1 to maxBytes bytes (blanks around it dropped); empty allowed when optional.
    std::string text(const char *name, const char *label, std::size_t maxBytes,
                     bool required = true);
    // A whole number in plain digits from min to max; `fallback` when the field is empty.
    std::int64_t number(const char *name, const char *label, std::int64_t min, std::int64_t max,
                        std::optional<std::int64_t> fallback = std::nullopt);
    // A date YYYY-MM-DD that exists; the first moment after that local day.
    std::optional<std::time_t> dateEnd(const char *name, const char *label, bool required);

    void fail(std::string message) {
        if (error_.empty())
            error_ = std::move(message);
    }
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

private:
    const FormFields &fields_;
    std::string error_;
};

// Blanks at both ends dropped.
std::string trimmed(const std::string &text);

// A row id in a form or a link: 1 to 18 plain digits, nothing else.
std::optional<std::int64_t> idOf(std::string_view text);

} // namespace vserver::management
