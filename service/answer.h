#pragma once

#include "service/body.h"
#include "service/json_fwd.h"
#include "service/utf8_text.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace service {

// An answer has content when its body holds at least one byte.
bool hasContent(const Body &body);

// The body as UTF-8 text; nothing for no answer or bytes that are not UTF-8.
std::optional<std::string> readText(const Body &body);

// The body as JSON; only an object or a list at the top level counts.
std::optional<Json> readJson(const Body &body);

// The one rule by which every value taken from an answer becomes text:
// string unchanged, number as decimal text (whole numbers without fraction),
// true/false as 1/0, null as <null>, absent as (null).
std::string render(const Json *value);

// The rendered `result` of a decoded answer ((null) when there is none).
std::string resultText(const std::optional<Json> &answer);

// The `data` member of a decoded answer, or nullptr.
const Json *dataOf(const std::optional<Json> &answer);

// The rendered member `name` of `object` ((null) when `object` is not an object or lacks it).
std::string memberText(const Json *object, const char *name);

enum class Outcome { Failure, Success, NoOutcome };

struct Classified {
    Outcome outcome = Outcome::Failure;
    std::optional<Json> answer; // set only when the body was decoded
};

// Shared by the workers: no content is a failure, result "0" a failure,
// "1" a success, anything else no outcome.
Classified classify(const Body &body);

} // namespace service
