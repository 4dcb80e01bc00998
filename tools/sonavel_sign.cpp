// sonavel_sign: the maker's tool for signed releases of the main program.
//
//   sonavel_sign keygen <public key file> <secret key file>
//       makes a new Ed25519 key pair. The public key file (32 bytes, base64 on one line) goes
//       into the repository as update.pub; the secret key file (mode 0600) never leaves the
//       maker's signing machine.
//   sonavel_sign sign <secret key file> <program file> <signature file>
//       writes the Ed25519 signature of the program file's bytes (64 bytes, base64 on one
//       line): the server's /Sonavel/Sonavel.sig.
//   sonavel_sign verify <public key file> <program file> <signature file>
//       checks a signature as the updater does; exit status 0 when it verifies.
#include "common/pKeyFile.h"

#include <QByteArray>
#include <QFile>
#include <QTextStream>
#include <sodium.h>

namespace {
QTextStream err(stderr);

QByteArray ReadFile(const QString &path, bool *ok) {
  QFile f(path);
  *ok = f.open(QIODevice::ReadOnly);
  return *ok ? f.readAll() : QByteArray();
}

int Usage() {
  err << "usage: sonavel_sign keygen <public key file> <secret key file>\n"
         "       sonavel_sign sign <secret key file> <program file> <signature file>\n"
         "       sonavel_sign verify <public key file> <program file> <signature file>\n";
  return 2;
}
} // namespace

int main(int argc, char **argv) {
  if (sodium_init() < 0) {
    err << "libsodium cannot be initialised\n";
    return 1;
  }
  const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (command == QLatin1String("keygen") && argc == 4) {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const QByteArray secret(reinterpret_cast<const char *>(sk), sizeof sk);
    sodium_memzero(sk, sizeof sk);
    if (!KeyFile::Write(QString::fromLocal8Bit(argv[3]), secret, true)) {
      err << "cannot write the secret key file (it must not exist yet): " << argv[3] << "\n";
      return 1;
    }
    if (!KeyFile::Write(QString::fromLocal8Bit(argv[2]),
                        QByteArray(reinterpret_cast<const char *>(pk), sizeof pk), false)) {
      err << "cannot write the public key file: " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }
  if ((command == QLatin1String("sign") || command == QLatin1String("verify")) && argc == 5) {
    bool ok = false;
    const QByteArray program = ReadFile(QString::fromLocal8Bit(argv[3]), &ok);
    if (!ok) {
      err << "cannot read the program file: " << argv[3] << "\n";
      return 1;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(program.constData());
    if (command == QLatin1String("sign")) {
      const QByteArray sk =
          KeyFile::Read(QString::fromLocal8Bit(argv[2]), crypto_sign_SECRETKEYBYTES);
      if (sk.isEmpty()) {
        err << "not a secret key file: " << argv[2] << "\n";
        return 1;
      }
      unsigned char sig[crypto_sign_BYTES];
      crypto_sign_detached(sig, nullptr, bytes, static_cast<unsigned long long>(program.size()),
                           reinterpret_cast<const unsigned char *>(sk.constData()));
      if (!KeyFile::Write(QString::fromLocal8Bit(argv[4]),
                          QByteArray(reinterpret_cast<const char *>(sig), sizeof sig), false)) {
        err << "cannot write the signature file: " << argv[4] << "\n";
        return 1;
      }
      return 0;
    }
    const QByteArray pk =
        KeyFile::Read(QString::fromLocal8Bit(argv[2]), crypto_sign_PUBLICKEYBYTES);
    const QByteArray sig = KeyFile::Read(QString::fromLocal8Bit(argv[4]), crypto_sign_BYTES);
    if (pk.isEmpty() || sig.isEmpty()) {
      err << "not a public key file or not a signature file\n";
      return 1;
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.constData()), bytes,
                                    static_cast<unsigned long long>(program.size()),
                                    reinterpret_cast<const unsigned char *>(pk.constData())) != 0) {
      err << "the signature does not verify\n";
      return 1;
    }
    QTextStream(stdout) << "the signature verifies\n";
    return 0;
  }
  return Usage();
}
