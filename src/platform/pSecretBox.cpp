/*
 * Seals and opens short secrets with libsodium's secretbox. Seal and Open each get the key through
 * Key(), which reads the key file again on every call. When the file is absent, Key() creates it
 * with a fresh random key. A sealed text is the prefix followed by base64 of the nonce, the MAC
 * and the ciphertext, in that order, and Open takes it apart in the same layout.
 */
#include "platform/pSecretBox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Marks the sealed format; Open refuses any text without it, so a plain text stored by mistake is
// never taken as sealed.
const QString kPrefix = QStringLiteral("sb1:");

// The installation's key, made when missing; empty when it cannot be.
QByteArray Key() {
  if (sodium_init() < 0) return {};
  const QString path = SecretBox::KeyFile();
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) {
    // One byte more than a key is read, so a longer file comes back with 33 bytes and is refused
    // like a shorter one; only exactly 32 bytes pass.
    const QByteArray key = f.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Made private before a byte of the key is in it; a copy made meanwhile by another process
  // wins (O_EXCL) and is read back.
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray key = f.read(crypto_secretbox_KEYBYTES + 1);
    return key.size() == int(crypto_secretbox_KEYBYTES) ? key : QByteArray();
  }
  QByteArray key(crypto_secretbox_KEYBYTES, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
  const bool ok =
      ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
  ::close(fd);
  // A key that did not fully reach the disk is removed, so the next call makes a new one instead
  // of reading a partial file.
  if (!ok) {
    QFile::remove(path);
    return {};
  }
  return key;
}
} // namespace

namespace SecretBox {
QString KeyFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/sonavel/secret.key");
}

QString Seal(const QString &plain) {
  if (plain.isEmpty()) return {};
  const QByteArray key = Key();
  if (key.isEmpty()) return {};
  QByteArray message = plain.toUtf8();
  // The nonce comes first, then the MAC and ciphertext written by crypto_secretbox_easy: a 5-byte
  // text gives 24 + 16 + 5 = 45 bytes.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto *nonce = reinterpret_cast<unsigned char *>(out.data());
  // A fresh random nonce for each seal, so sealing the same text twice gives different results.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char *>(message.constData()),
                        static_cast<unsigned long long>(message.size()), nonce,
                        reinterpret_cast<const unsigned char *>(key.constData()));
  sodium_memzero(message.data(), size_t(message.size()));
  return kPrefix + QString::fromLatin1(out.toBase64());
}

std::optional<QString> Open(const QString &sealed) {
  if (sealed.isEmpty()) return QString();
  if (!sealed.startsWith(kPrefix)) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(sealed.mid(kPrefix.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  const int overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Fewer bytes than nonce plus MAC (40) cannot be a sealed message; this check also keeps the
  // size of plain below from going negative.
  if (!decoded || decoded.decoded.size() < overhead) return std::nullopt;
  const QByteArray key = Key();
  if (key.isEmpty()) return std::nullopt;
  const QByteArray &in = decoded.decoded;
  QByteArray plain(in.size() - overhead, '\0');
  const auto *nonce = reinterpret_cast<const unsigned char *>(in.constData());
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
          static_cast<unsigned long long>(in.size() - crypto_secretbox_NONCEBYTES), nonce,
          reinterpret_cast<const unsigned char *>(key.constData())) != 0)
    return std::nullopt;
  const QString text = QString::fromUtf8(plain);
  sodium_memzero(plain.data(), size_t(plain.size()));
  return text;
}
} // namespace SecretBox
