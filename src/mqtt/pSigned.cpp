/*
 * Signs and checks the office's messages with Ed25519 through libsodium. Seal serialises the body
 * as compact JSON, signs those exact bytes and wraps body and signature in base64. Open decodes
 * both, verifies the signature over the bytes as received, and only then parses them as JSON.
 * Refusal is the check that follows a good signature: sequence first, then clock. Key files go
 * through KeyFile with their expected sizes. MakeKeyPair, Seal and Open call Init first.
 */
#include "mqtt/pSigned.h"

#include "common/pKeyFile.h"

#include <QJsonDocument>
#include <sodium.h>

namespace {
bool Init() {
  // sodium_init returns 1 when it has already run, hence >= 0. The static is initialised once,
  // even across threads.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Views a QByteArray's bytes as unsigned for libsodium. The pointer is valid only while b lives.
const auto *U(const QByteArray &b) {
  return reinterpret_cast<const unsigned char *>(b.constData());
}
} // namespace

namespace Signed {
bool MakeKeyPair(const QString &secretPath, const QString &publicPath, QString *error) {
  if (!Init()) {
    if (error) *error = QStringLiteral("libsodium cannot be initialised");
    return false;
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  QByteArray secret(reinterpret_cast<const char *>(sk), sizeof sk);
  // The raw secret is wiped right after it is copied, and the copy is wiped after the write
  // whether or not the write succeeded.
  sodium_memzero(sk, sizeof sk);
  const bool ok = KeyFile::Write(secretPath, secret, true);
  sodium_memzero(secret.data(), size_t(secret.size()));
  if (!ok) {
    if (error)
      *error =
          QStringLiteral("cannot write the secret key file (it must not exist yet): ") + secretPath;
    return false;
  }
  // The public key is written only after the secret key file was written.
  if (!KeyFile::Write(publicPath, QByteArray(reinterpret_cast<const char *>(pk), sizeof pk),
                      false)) {
    if (error) *error = QStringLiteral("cannot write the public key file: ") + publicPath;
    return false;
  }
  return true;
}

QByteArray ReadSecretKey(const QString &path) {
  return KeyFile::Read(path, crypto_sign_SECRETKEYBYTES);
}
QByteArray ReadPublicKey(const QString &path) {
  return KeyFile::Read(path, crypto_sign_PUBLICKEYBYTES);
}

QByteArray PublicKeyFromText(const QString &text) {
  // AbortOnBase64DecodingErrors makes stray characters fail instead of being skipped. The size
  // must be exactly 32 bytes, so a 64-byte secret key pasted here gives empty.
  const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  return decoded && decoded.decoded.size() == int(crypto_sign_PUBLICKEYBYTES) ? decoded.decoded
                                                                              : QByteArray();
}

QString PublicKeyText(const QByteArray &publicKey) {
  return QString::fromLatin1(publicKey.toBase64());
}

QByteArray Seal(const QJsonObject &body, const QByteArray &secretKey) {
  // A key of the wrong size gives an empty result rather than a signature.
  if (!Init() || secretKey.size() != int(crypto_sign_SECRETKEYBYTES)) return {};
  // These compact bytes are what is signed and what is base64-encoded into "body", so Open
  // verifies them without serialising again.
  const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, U(bytes), static_cast<unsigned long long>(bytes.size()),
                       U(secretKey));
  QJsonObject wire;
  wire.insert(QStringLiteral("body"), QString::fromLatin1(bytes.toBase64()));
  wire.insert(
      QStringLiteral("sig"),
      QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(sig), sizeof sig).toBase64()));
  return QJsonDocument(wire).toJson(QJsonDocument::Compact);
}

TOpened Open(const QByteArray &message, const QByteArray &publicKey, QJsonObject *body) {
  if (!Init()) return TOpened::Malformed;
  // A message that is not a JSON object reads as empty, so both fields decode empty and the result
  // is Malformed.
  const QJsonObject wire = QJsonDocument::fromJson(message).object();
  const auto bytes =
      QByteArray::fromBase64Encoding(wire.value(QStringLiteral("body")).toString().toLatin1(),
                                     QByteArray::AbortOnBase64DecodingErrors);
  const auto sig =
      QByteArray::fromBase64Encoding(wire.value(QStringLiteral("sig")).toString().toLatin1(),
                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!bytes || !sig || bytes.decoded.isEmpty() || sig.decoded.isEmpty()) return TOpened::Malformed;
  // A signature or public key of the wrong size is reported as BadSignature, not as Malformed.
  if (sig.decoded.size() != int(crypto_sign_BYTES) ||
      publicKey.size() != int(crypto_sign_PUBLICKEYBYTES) ||
      crypto_sign_verify_detached(U(sig.decoded), U(bytes.decoded),
                                  static_cast<unsigned long long>(bytes.decoded.size()),
                                  U(publicKey)) != 0)
    return TOpened::BadSignature;
  QJsonParseError parsed;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes.decoded, &parsed);
  // The body bytes are parsed only after they have verified.
  if (parsed.error != QJsonParseError::NoError || !doc.isObject()) return TOpened::Malformed;
  if (body) *body = doc.object();
  return TOpened::Ok;
}

QString Refusal(const QJsonObject &body, qint64 nowMs, qint64 lastSeq, qint64 windowMs) {
  const qint64 seq = body.value(QStringLiteral("seq")).toInteger(-1);
  const qint64 time = body.value(QStringLiteral("time")).toInteger(-1);
  // Example with lastSeq 41: seq 41 is refused as a replay. With windowMs 120000, nowMs 1000000
  // and time 1150000, the message is 150 s off and refused. The quotient truncates toward zero and
  // is negative for an old message. A negative windowMs turns the time check off.
  if (seq <= 0 || time <= 0) return QStringLiteral("消息缺少序号或时间");
  if (seq <= lastSeq)
    return QStringLiteral("消息序号 %1 不大于已接受的 %2(重放或过期的消息)").arg(seq).arg(lastSeq);
  if (windowMs >= 0 && (time < nowMs - windowMs || time > nowMs + windowMs))
    return QStringLiteral("消息时间与本机时钟相差 %1 秒,超出允许范围").arg((time - nowMs) / 1000);
  return {};
}
} // namespace Signed
