#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vserver {

// Compact JSON written straight into a string, byte for byte as nlohmann's dump(-1) with
// UTF-8 kept and invalid bytes replaced would write it, without building a document first.
void appendJsonString(std::string &out, std::string_view text);
void appendJsonNumber(std::string &out, std::int64_t value);

// One flat object: members in the order added.
class JsonObjectText final {
public:
    explicit JsonObjectText(std::string &out) : out_(out) { out_ += '{'; }
    JsonObjectText &add(std::string_view key, std::string_view text);
    JsonObjectText &add(std::string_view key, const char *text) {
        return add(key, std::string_view(text));
    }
    JsonObjectText &add(std::string_view key, std::int64_t number);
    void close() { out_ += '}'; }

private:
    void member(std::string_view key);

    std::string &out_;
    bool first_ = true;
};

} // namespace vserver
