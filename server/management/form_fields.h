#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vserver::management {

// The fields of a submitted form (application/x-www-form-urlencoded) or of a page's query.
class FormFields final {
public:
    // A field's value; nothing when it is absent.
    std::optional<std::string> get(std::string_view name) const;
    // The value, or an empty text when absent.
    std::string text(std::string_view name) const { return get(name).value_or(std::string()); }
    bool has(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>> &all() const { return fields_; }

    void add(std::string name, std::string value) {
        fields_.emplace_back(std::move(name), std::move(value));
    }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// The largest field a form takes: the longest text of the platform is a remark.
inline constexpr std::size_t kMaxFieldBytes = 2000;
inline constexpr std::size_t kMaxFields = 32;

struct FormError {
    std::string message; // shown to the operator as it is
};

// Decodes "a=1&b=x+y%20z": "+" is a blank, percent escapes must be well formed, every value
// valid UTF-8 without control characters (a line break is allowed where `multiline` names
// the field), no field twice and none longer than kMaxFieldBytes.
// `label` names a field in a complaint.
std::optional<FormFields> parseForm(
    std::string_view encoded, FormError &error,
    std::initializer_list<std::string_view> multiline = {},
    const std::function<std::string(std::string_view)> &label = [](std::string_view name) {
        return std::string(name);
    });

// Encodes one value for a query string or form.
std::string formEncode(std::string_view value);

} // namespace vserver::management
