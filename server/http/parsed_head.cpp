#include "server/http/parsed_head.h"

#include <cstring>

namespace vserver {

namespace {

// libmicrohttpd parses the head in place: the method, target, version and every field are
// slices of the one buffer the head arrived in, in order, and between two slices lie only the
// separators it overwrote with NULs. A NUL sent inside a line ends its slice early and leaves
// the rest of that line between slices; a folded line is copied out of the buffer. Either
// shows as a slice out of place or a gap holding more than separators.
class SliceWalk {
public:
    SliceWalk(const char *begin, std::size_t size) : at_(begin), end_(begin + size) {}

    bool take(const char *slice, std::size_t size) {
        if (size == 0)
            return true; // an empty value may live anywhere
        if (slice < at_ || slice > end_ || size > static_cast<std::size_t>(end_ - slice))
            return false;
        if (!onlySeparators(at_, slice))
            return false;
        at_ = slice + size;
        return true;
    }
    bool finish() const { return onlySeparators(at_, end_); }

private:
    static bool onlySeparators(const char *from, const char *to) {
        for (const char *p = from; p < to; ++p)
            if (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != ':')
                return false;
        return true;
    }
    const char *at_;
    const char *end_;
};

struct Collected {
    RequestHead *head;
    SliceWalk *walk;
    bool intact = true;
};

} // namespace

std::optional<RequestHead> parsedHead(MHD_Connection *connection, const char *method,
                                      const char *url, std::string_view rawTarget,
                                      const char *version) {
    RequestHead head{method, rawTarget, version, {}};
    const MHD_ConnectionInfo *size =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (!size || !method || !url || !version)
        return std::nullopt;
    SliceWalk walk(method, size->header_size);
    if (!walk.take(method, std::strlen(method)) || !walk.take(url, rawTarget.size()) ||
        !walk.take(version, std::strlen(version)))
        return std::nullopt;
    Collected collected{&head, &walk};
    MHD_get_connection_values_n(
        connection, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
           size_t valueSize) -> MHD_Result {
            auto &c = *static_cast<Collected *>(cls);
            const char *v = value ? value : "";
            c.intact = c.intact && c.walk->take(key, keySize) && c.walk->take(v, valueSize);
            c.head->fields.push_back({{key, keySize}, {v, valueSize}});
            return MHD_YES;
        },
        &collected);
    if (!collected.intact || !walk.finish())
        return std::nullopt;
    return head;
}

} // namespace vserver
