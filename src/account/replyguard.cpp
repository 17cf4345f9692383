#include "replyguard.h"

#include "config/inputlimits.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace {

int timeoutMs = InputLimits::kRequestTimeoutMs;
int bodyTimeoutMs = InputLimits::kReplyBodyTimeoutMs;

// The player reads these as the backend object's own texts.
QString backendText(const char *text) { return QCoreApplication::translate("ClientBackend", text); }

} // namespace

void ReplyGuard::prepare(QNetworkRequest &request)
{
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
}

ReplyGuard *ReplyGuard::watch(QNetworkReply *reply) { return new ReplyGuard(reply); }

ReplyGuard::ReplyGuard(QNetworkReply *reply)
    : QObject(reply)
    , m_reply(reply)
{
    // Small reads keep the transfer throttled to what the body may hold.
    if (reply->operation() == QNetworkAccessManager::GetOperation)
        reply->setReadBufferSize(64 * 1024);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (total > 0 && sent >= total)
            m_requestWritten = true;
    });
    connect(reply, &QIODevice::readyRead, this, [this] {
        m_bytes += m_reply->readAll();
        if (m_bytes.size() > InputLimits::kMaxReplyBytes)
            refuseTooLarge();
    });
    // A length announced beyond the limit is refused before any body comes.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (received > InputLimits::kMaxReplyBytes || total > InputLimits::kMaxReplyBytes)
            refuseTooLarge();
    });
    // Once the headers are in, the body has a while to end. Besides bounding
    // a slow drip, this catches what the size check may not see: Qt 6.4 can
    // stop handing over a POST reply's chunked body while it goes on reading
    // it (seen with a sender on the same machine as fast as it can go).
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        QTimer::singleShot(bodyTimeoutMs, this, [this] {
            if (m_reply->isFinished())
                return;
            m_endless = true;
            m_reply->abort();
        });
    });
}

void ReplyGuard::refuseTooLarge()
{
    if (m_tooLarge)
        return;
    m_tooLarge = true;
    m_bytes.clear();
    m_reply->abort();
}

QByteArray ReplyGuard::takeBody()
{
    m_bytes += m_reply->readAll();
    return std::exchange(m_bytes, QByteArray());
}

void ReplyGuard::setTimeoutsMs(int requestMs, int bodyMs)
{
    timeoutMs = requestMs;
    bodyTimeoutMs = bodyMs;
}

QString ReplyGuard::refusal() const
{
    if (m_tooLarge)
        return backendText("The reply was too large (over %1 MiB)")
            .arg(InputLimits::kMaxReplyBytes / (1024 * 1024));
    if (m_endless)
        return backendText("The reply from %1 did not end in time").arg(m_reply->url().host());
    if (m_reply->error() == QNetworkReply::OperationCanceledError)
        return backendText("No answer from %1 in time").arg(m_reply->url().host());
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QUrl resolved = m_reply->url().resolved(target);
        // The target is shown without anything that could carry a secret.
        return backendText("Refused a redirect to %1")
            .arg(resolved.isValid() && !target.isEmpty() ? resolved.toString(
                     QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                                         : backendText("an unnamed place"));
    }
    return {};
}
