#pragma once
// Signed messages between the office and its sites. Everything that changes a site (an
// announcement, a bundle's manifest) is a JSON body signed with the office's Ed25519 key
// (libsodium, as the program's updates are signed). On the wire a message is
//   {"body": "<the body's UTF-8 JSON, base64>", "sig": "<its 64-byte signature, base64>"}
// so the signed bytes are exactly the bytes checked. Every body carries "kind", "seq" (a
// number that grows with every message of the key) and "time" (ms since the epoch, UTC).
//
// Key files are those of the release signing tool: one line of base64, the public key 32 bytes,
// the secret key 64 bytes in a file only its owner may read (0600).
#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Signed {
// Writes a new key pair: the secret key to secretPath (which must not exist) and the public key
// to publicPath. False with the reason.
bool MakeKeyPair(const QString &secretPath, const QString &publicPath, QString *error);
// Reads a key file; empty when it is missing or not a key of that size.
QByteArray ReadSecretKey(const QString &path);
QByteArray ReadPublicKey(const QString &path);
// A public key given as its base64 text (the site's setting); empty when it is not one.
QByteArray PublicKeyFromText(const QString &text);
QString PublicKeyText(const QByteArray &publicKey);

// The message on the wire for body, signed with secretKey.
QByteArray Seal(const QJsonObject &body, const QByteArray &secretKey);

enum class TOpened { Ok, Malformed, BadSignature };
// Checks a message against publicKey; Ok fills *body.
TOpened Open(const QByteArray &message, const QByteArray &publicKey, QJsonObject *body);

// Why a site refuses a message whose signature verified, in Chinese; empty when it is
// accepted. lastSeq: the last sequence number accepted from this key for this kind (0: none).
// A message whose time is more than windowMs from nowMs is refused.
QString Refusal(const QJsonObject &body, qint64 nowMs, qint64 lastSeq, qint64 windowMs);
// The time window of an announcement: two minutes either way.
constexpr qint64 kAnnounceWindowMs = 2 * 60 * 1000;
} // namespace Signed
