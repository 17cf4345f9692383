#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The bounds every web backend request lives within: no redirect is ever
// followed (a token, a password or a chat line must not reach another
// origin), a body past a few megabytes is cut off, and a request that takes
// too long is given up.
namespace ReplyGuard {

// Sets the request's redirect policy and time limit.
void prepare(QNetworkRequest &request);
// Starts watching the reply's size; call it right after sending.
void watch(QNetworkReply *reply);
// The whole body of a finished reply that was watched (the reply itself no
// longer holds it).
QByteArray body(QNetworkReply *reply);
// Why the finished reply must not be used, as the player should read it;
// empty when it may be.
QString refusal(QNetworkReply *reply);

// Only tests shorten the time limits: the whole request's, and the body's
// once the headers are in.
void setTimeoutsMs(int requestMs, int bodyMs);

} // namespace ReplyGuard
