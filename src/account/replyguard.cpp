#include "replyguard.h"

#include "config/inputlimits.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

const char *const kTooLarge = "tavraTooLarge";
const char *const kEndless = "tavraEndless";
int timeoutMs = InputLimits::kRequestTimeoutMs;
int bodyTimeoutMs = InputLimits::kReplyBodyTimeoutMs;

QString tr(const char *text) { return QCoreApplication::translate("ClientBackend", text); }

} // namespace

void ReplyGuard::prepare(QNetworkRequest &request)
{
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
}

namespace {

// The body as it arrives, kept beside the reply so that the reply's own
// buffer stays small and the size is known at every step.
class Body : public QObject {
public:
    explicit Body(QNetworkReply *reply)
        : QObject(reply)
    {
        setObjectName(QStringLiteral("tavraBody"));
    }
    QByteArray bytes;
};

Body *bodyOf(const QNetworkReply *reply)
{
    return reply->findChild<Body *>(QStringLiteral("tavraBody"), Qt::FindDirectChildrenOnly);
}

} // namespace

void ReplyGuard::watch(QNetworkReply *reply)
{
    // Small reads keep the transfer throttled to what the body may hold.
    if (reply->operation() == QNetworkAccessManager::GetOperation)
        reply->setReadBufferSize(64 * 1024);
    auto *body = new Body(reply);
    const auto tooLarge = [reply, body] {
        if (reply->property(kTooLarge).toBool())
            return;
        reply->setProperty(kTooLarge, true);
        body->bytes.clear();
        reply->abort();
    };
    QObject::connect(reply, &QIODevice::readyRead, body, [reply, body, tooLarge] {
        body->bytes += reply->readAll();
        if (body->bytes.size() > InputLimits::kMaxReplyBytes)
            tooLarge();
    });
    // A length announced beyond the limit is refused before any body comes.
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, body, [tooLarge](qint64 received, qint64 total) {
            if (received > InputLimits::kMaxReplyBytes || total > InputLimits::kMaxReplyBytes)
                tooLarge();
        });
    // Once the headers are in, the body has a while to end. Besides bounding
    // a slow drip, this catches what the size check may not see: Qt 6.4 can
    // stop handing over a POST reply's chunked body while it goes on reading
    // it (seen with a sender on the same machine as fast as it can go).
    QObject::connect(reply, &QNetworkReply::metaDataChanged, body, [reply, body] {
        QTimer::singleShot(bodyTimeoutMs, body, [reply] {
            if (reply->isFinished())
                return;
            reply->setProperty(kEndless, true);
            reply->abort();
        });
    });
}

QByteArray ReplyGuard::body(QNetworkReply *reply)
{
    Body *body = bodyOf(reply);
    if (!body)
        return reply->readAll();
    body->bytes += reply->readAll();
    return std::exchange(body->bytes, QByteArray());
}

void ReplyGuard::setTimeoutsMs(int requestMs, int bodyMs)
{
    timeoutMs = requestMs;
    bodyTimeoutMs = bodyMs;
}

QString ReplyGuard::refusal(QNetworkReply *reply)
{
    if (reply->property(kTooLarge).toBool())
        return tr("The reply was too large (over %1 MiB)")
            .arg(InputLimits::kMaxReplyBytes / (1024 * 1024));
    if (reply->property(kEndless).toBool())
        return tr("The reply from %1 did not end in time").arg(reply->url().host());
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return tr("No answer from %1 in time").arg(reply->url().host());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QUrl resolved = reply->url().resolved(target);
        // The target is shown without anything that could carry a secret.
        return tr("Refused a redirect to %1")
            .arg(resolved.isValid() && !target.isEmpty() ? resolved.toString(
                     QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                                         : tr("an unnamed place"));
    }
    return {};
}
