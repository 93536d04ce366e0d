/*
 * Adapts the message handler to the HTTP layer by moving each Reply into an HttpResponse.
 */
#include "server/protocol/message_exchange.h"

#include "server/protocol/message_handler.h"

namespace vserver {

HttpHandler messageExchange(MessageHandler &handler) {
    return [&handler](HttpRequest &&request, const HttpResponder &respond) {
        // The responder is copied because the reply may come after this call has returned; the
        // handler is held by reference and must outlive the returned function.
        handler.handle(request.path, request.rawQuery, request.peerAddress, [respond](Reply reply) {
            HttpResponse response;
            response.status = reply.status;
            response.contentType = std::move(reply.contentType);
            response.body = std::move(reply.body);
            response.pieces = std::move(reply.pieces);
            response.logNote = std::move(reply.note);
            respond.send(std::move(response));
        });
    };
}

} // namespace vserver
