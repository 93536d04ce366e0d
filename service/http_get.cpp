#include "service/http_get.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace service {

namespace {

constexpr qint64 kReadAhead = 256 * 1024;

// The errors Qt reports for an answer that did arrive with an HTTP status: its body is the
// answer whatever the status. Everything else (connection, timeout, abort, a body cut off,
// TLS) is no answer.
bool isStatusOnly(QNetworkReply::NetworkError e) {
    return e == QNetworkReply::NoError ||
           (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError &&
            e != QNetworkReply::ContentReSendError) ||
           e == QNetworkReply::ProtocolInvalidOperationError ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

} // namespace

Body httpGet(const std::string &address, const TransferLimits &limits) {
    // The exchange runs in this thread's own event loop, which Qt gives only inside a
    // running application.
    if (!QCoreApplication::instance())
        return std::nullopt;
    // The address is percent-encoded already: sent exactly as built.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https"))
        return std::nullopt;

    QNetworkAccessManager manager;
    manager.setAutoDeleteReplies(false);
    QNetworkRequest request(url);
    // A redirect is answered as it is (its body, usually none), never followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(limits.totalTimeoutMs));
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Qt reads ahead of what is taken from the reply unless told otherwise: a huge body
    // would pile up in memory before the cap below is ever checked.
    reply->setReadBufferSize(kReadAhead);

    QByteArray body;
    bool overflow = false;
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (static_cast<std::size_t>(body.size()) > limits.maxBodyBytes) {
            overflow = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout restarts with every byte; this one bounds the whole exchange, so
    // a service that trickles its answer cannot hold the worker longer.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline.start(static_cast<int>(limits.totalTimeoutMs));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!overflow && reply->isOpen())
        body += reply->readAll();
    if (overflow || static_cast<std::size_t>(body.size()) > limits.maxBodyBytes ||
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() ||
        !isStatusOnly(reply->error()))
        return std::nullopt;
    // A connection closed before the announced length is a body cut off, which Qt may report
    // as finished: no answer either. (A compressed body's length is of its compressed form.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && !reply->hasRawHeader("Content-Encoding") &&
        body.size() != announced.toLongLong())
        return std::nullopt;
    return body.toStdString();
}

Transport httpTransport(std::string baseAddress, TransferLimits limits) {
    return [baseAddress = std::move(baseAddress), limits](const Request &request) {
        return httpGet(request.address(baseAddress), limits);
    };
}

} // namespace service
