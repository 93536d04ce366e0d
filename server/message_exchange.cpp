#include "message_exchange.h"

#include "message_handler.h"

#include <exception>

namespace vserver {

HttpHandler messageExchange(MessageHandler &handler) {
    return [&handler](HttpRequest &&request, HttpResponder respond) {
        try {
            Reply reply = handler.handle(request.path, request.rawQuery);
            HttpResponse response;
            response.status = reply.status;
            response.contentType = std::move(reply.contentType);
            response.body = std::move(reply.body);
            respond.send(std::move(response));
        } catch (const std::exception &e) {
            // A store that fails (disk full, locked too long) answers with no content, which
            // every terminal worker treats as a failure; the reason goes to the log only.
            respond.send({500, "", {}, "", {}, e.what()});
        }
    };
}

} // namespace vserver
