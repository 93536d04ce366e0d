#include "service/answer.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace service {

bool hasContent(const Body &body) {
    return body.has_value() && !body->empty();
}

std::optional<std::string> readText(const Body &body) {
    if (!body || !isValidUtf8(*body))
        return std::nullopt;
    return *body;
}

std::optional<Json> readJson(const Body &body) {
    // A raw NUL byte is never valid JSON, but the parser would stop at it and accept the rest.
    if (!body || body->find('\0') != std::string::npos)
        return std::nullopt;
    Json value = Json::parse(*body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !(value.is_object() || value.is_array()))
        return std::nullopt;
    return value;
}

namespace {
std::string renderFloat(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e300) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", v);
        std::string text = buf;
        return text == "-0" ? "0" : text;
    }
    // Shortest text that reads back as the same number.
    return Json(v).dump();
}

// The compact JSON text of a value, written without recursion: an answer may nest far
// deeper than a worker's stack would allow the library's own printer to go.
std::string containerText(const Json &root) {
    struct Open {
        const Json *value;
        Json::const_iterator next;
    };
    std::string out;
    std::vector<Open> open;
    const auto write = [&](const Json &v) {
        if (v.is_structured()) {
            out += v.is_object() ? '{' : '[';
            open.push_back({&v, v.cbegin()});
        } else {
            out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
    };
    write(root);
    while (!open.empty()) {
        Open &top = open.back();
        if (top.next == top.value->cend()) {
            out += top.value->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (top.next != top.value->cbegin())
            out += ',';
        if (top.value->is_object())
            out += Json(top.next.key()).dump(-1, ' ', false, Json::error_handler_t::replace) + ':';
        const Json &element = *top.next++;
        write(element); // may grow `open`: `top` is not used after this
    }
    return out;
}
} // namespace

std::string render(const Json *value) {
    if (value == nullptr)
        return "(null)";
    switch (value->type()) {
    case Json::value_t::string:
        return value->get_ref<const std::string &>();
    case Json::value_t::number_integer:
        return std::to_string(value->get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return std::to_string(value->get<std::uint64_t>());
    case Json::value_t::number_float:
        return renderFloat(value->get<double>());
    case Json::value_t::boolean:
        return value->get<bool>() ? "1" : "0";
    case Json::value_t::null:
        return "<null>";
    default:
        // Objects and lists are never shown by a message; their JSON text serves.
        return containerText(*value);
    }
}

namespace {
const Json *member(const Json *object, const char *name) {
    if (object == nullptr || !object->is_object())
        return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &*it;
}
} // namespace

std::string resultText(const std::optional<Json> &answer) {
    return render(answer ? member(&*answer, "result") : nullptr);
}

const Json *dataOf(const std::optional<Json> &answer) {
    return answer ? member(&*answer, "data") : nullptr;
}

std::string memberText(const Json *object, const char *name) {
    return render(member(object, name));
}

Classified classify(const Body &body) {
    Classified c;
    if (!hasContent(body)) {
        c.outcome = Outcome::Failure;
        return c;
    }
    c.answer = readJson(body);
    const std::string result = resultText(c.answer);
    if (result == "0")
        c.outcome = Outcome::Failure;
    else if (result == "1")
        c.outcome = Outcome::Success;
    else
        c.outcome = Outcome::NoOutcome;
    return c;
}

} // namespace service
