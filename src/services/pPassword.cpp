#include "services/pPassword.h"

#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "platform/pDialogs.h"
#include "services/pCheckPassword.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QThreadPool>
#include <QWidget>
#include <optional>
#include <sodium.h>
#include <stdexcept>

namespace {
bool FUnlocked = false;
// The last valid stored value read in this run: it keeps guarding while the database cannot
// be read.
std::optional<QString> FLastValid;
// The state the operator was last told of by checkPassword.
std::optional<TPasswordState> FToldState;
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
  std::optional<QString> value;
  try {
    value = Settings().Password();
  } catch (const std::exception &) {
    value = FLastValid; // unreadable: what guarded before guards on
  }
  if (!value) return false;
  *stored = *value;
  return true;
}

TPasswordState StoredPasswordState(QString *stored) {
  std::optional<QString> value;
  try {
    value = Settings().Password();
  } catch (const std::exception &) {
    if (!FLastValid) return TPasswordState::Unreadable;
    value = FLastValid;
  }
  if (!value) return TPasswordState::Missing;
  if (stored) *stored = *value;
  if (value->isEmpty()) {
    FLastValid.reset();
    return TPasswordState::None;
  }
  bool valid = false;
  if (IsPasswordHash(*value)) {
    InitSodium();
    const QByteArray hash = value->toLatin1();
    // -1: not a hash string libsodium can verify against (damaged).
    valid = value->size() < crypto_pwhash_STRBYTES &&
            crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
  } else {
    // A plain text of an older database: valid while the fields can hold it.
    valid = value->size() <= kMaxPasswordLength;
  }
  if (!valid) return TPasswordState::Invalid;
  FLastValid = *value;
  return TPasswordState::Valid;
}

QString PasswordStateNotice(TPasswordState state) {
  switch (state) {
  case TPasswordState::None:
  case TPasswordState::Valid:
    return {};
  case TPasswordState::Missing:
    return QStringLiteral("数据库中没有密码参数,密码保护未生效.请在\"设置密码\"中设置新密码.");
  case TPasswordState::Invalid:
    return QStringLiteral("数据库中的密码已损坏,密码保护未生效.请在\"设置密码\"中设置新密码.");
  case TPasswordState::Unreadable:
    return QStringLiteral("无法读取数据库中的密码,密码保护未生效.");
  }
  return {};
}

namespace {
// Replaces the plain text stored by the hash of typed, only while the row still holds it: the
// hash is made and written on a worker through a connection of its own (so a locked database
// never holds the window's thread), and the process's settings announce it once stored.
void ReplacePlainTextLater(const QString &stored, const QString &typed) {
  const QString dbFile = ADOMain().FilePath;
  QThreadPool::globalInstance()->start([dbFile, stored, typed] {
    static QAtomicInteger<quint64> counter;
    const QString name = QStringLiteral("PasswordRehash%1").arg(counter.fetchAndAddRelaxed(1));
    QString hash;
    bool replaced = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
      db.setDatabaseName(dbFile);
      if (QFileInfo(dbFile).isFile() && db.open()) {
        try {
          hash = HashPassword(typed);
          TSettings settings(name);
          replaced = settings.ReplacePassword(stored, hash) && settings.Password() == hash;
        } catch (const std::exception &) { // checked as text again next time
        }
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (replaced)
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [hash] { Settings().AnnounceStored(TSettings::kPassword, hash); }, Qt::QueuedConnection);
  });
}
} // namespace

bool CheckStoredPassword(const QString &typed) {
  QString stored;
  if (!ReadStoredPassword(&stored)) return false;
  if (!PasswordMatches(stored, typed)) return false;
  // The check has passed either way; a plain text that could not be replaced is checked as
  // text again next time.
  if (!stored.isEmpty() && !IsPasswordHash(stored)) ReplacePlainTextLater(stored, typed);
  return true;
}

bool StorePassword(const QString &newPassword, QString *error) {
  const QString value = newPassword.isEmpty() ? QString() : HashPassword(newPassword);
  const TSettingWrite written = Settings().SetPassword(value, true);
  if (!written && error) *error = written.Error;
  if (written) {
    FLastValid = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    FToldState.reset(); // a later problem is news again
  }
  return bool(written);
}

bool PasswordUnlocked() { return FUnlocked; }

void SetPasswordUnlocked(bool unlocked) {
  FUnlocked = unlocked;
  if (LockHook()) LockHook()(unlocked);
}

void SetPasswordLockHook(std::function<void(bool)> hook) { LockHook() = std::move(hook); }

bool checkPassword(QWidget *parent) {
  const TPasswordState state = StoredPasswordState();
  if (state != TPasswordState::Valid) {
    SetPasswordUnlocked(false); // nothing to unlock: shown as locked
    // No valid password: open, and the operator is told (once a run for each state).
    if (state != TPasswordState::None && FToldState != state) {
      FToldState = state;
      Dialogs::Warning(parent, PasswordStateNotice(state));
    }
    return true;
  }
  FToldState.reset();
  if (FUnlocked) return true;
  const bool passed = TfrmCheckPassword::Instance(parent).exec() == QDialog::Accepted;
  SetPasswordUnlocked(passed);
  return passed;
}
