#include "services/pPassword.h"

#include "data/pSettings.h"
#include "services/pCheckPassword.h"

#include <QWidget>
#include <sodium.h>
#include <stdexcept>

namespace {
bool FUnlocked = false;
std::function<void(bool)> &LockHook() {
  static std::function<void(bool)> hook;
  return hook;
}

void InitSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}
} // namespace

QString HashPassword(const QString &password) {
  InitSodium();
  const QByteArray bytes = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, bytes.constData(), quint64(bytes.size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing the password");
  return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString &stored) {
  return stored.startsWith(QLatin1String("$argon2id$"));
}

bool PasswordMatches(const QString &stored, const QString &typed) {
  if (stored.isEmpty()) return typed.isEmpty();
  const QByteArray bytes = typed.toUtf8();
  if (IsPasswordHash(stored)) {
    InitSodium();
    const QByteArray hash = stored.toLatin1();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(), quint64(bytes.size())) ==
           0;
  }
  const QByteArray plain = stored.toUtf8();
  return plain.size() == bytes.size() &&
         sodium_memcmp(plain.constData(), bytes.constData(), size_t(bytes.size())) == 0;
}

bool ReadStoredPassword(QString *stored) {
  const std::optional<QString> value = Settings().Password();
  if (!value) return false;
  *stored = *value;
  return true;
}

bool CheckStoredPassword(const QString &typed) {
  QString stored;
  if (!ReadStoredPassword(&stored)) return false;
  if (!PasswordMatches(stored, typed)) return false;
  if (!stored.isEmpty() && !IsPasswordHash(stored)) {
    // Replaced only if it is still the text just checked. The check has passed either way;
    // a plain text that could not be replaced is checked as text again next time.
    (void)Settings().ReplacePassword(stored, HashPassword(typed));
  }
  return true;
}

bool StorePassword(const QString &newPassword) {
  const QString value = newPassword.isEmpty() ? QString() : HashPassword(newPassword);
  return bool(Settings().SetPassword(value));
}

bool PasswordUnlocked() { return FUnlocked; }

void SetPasswordUnlocked(bool unlocked) {
  FUnlocked = unlocked;
  if (LockHook()) LockHook()(unlocked);
}

void SetPasswordLockHook(std::function<void(bool)> hook) { LockHook() = std::move(hook); }

bool checkPassword(QWidget *parent) {
  QString stored;
  const bool present = ReadStoredPassword(&stored);
  if (present && stored.isEmpty()) {
    SetPasswordUnlocked(false); // nothing to unlock: shown as locked
    return true;
  }
  if (FUnlocked) return true;
  const bool passed = TfrmCheckPassword::Instance(parent).exec() == QDialog::Accepted;
  SetPasswordUnlocked(passed);
  return passed;
}
