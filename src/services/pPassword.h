#pragma once
// The password that guards the settings, the editors and leaving the program.
//
// Stored in the settings (TSettings::Password) as an argon2id hash (libsodium's crypto_pwhash_str
// at the interactive limits); the empty text means no password. A stored value that is a plain text
// (made by hand or by an older build) is checked once as text and then replaced by its hash.
//
// The main window is unlocked after a passed check until the operator locks it again
// ("注销登录"); the lock hook tells the main window when that changes.
#include <QString>
#include <functional>

class QWidget;

// The edit fields take no more.
inline constexpr int kMaxPasswordLength = 64;

// The argon2id hash of password (crypto_pwhash_str, interactive limits).
QString HashPassword(const QString &password);
// The one comparison of a typed text with the stored value. The rule: the typed text's UTF-8
// bytes must be exactly the password's, letter case, blanks and every other character
// counting. A stored value that is a hash is verified with crypto_pwhash_str_verify; any other
// non-empty value is a plain text from an older database and compared byte for byte. The
// empty stored value matches only the empty text.
bool PasswordMatches(const QString &stored, const QString &typed);
// True when stored is a hash this program made.
bool IsPasswordHash(const QString &stored);

// The stored value; false when its row is missing or cannot be read (then nothing can pass
// the comparison; the remote page refuses every login).
bool ReadStoredPassword(QString *stored);
// Checks typed against the stored value; a plain-text value that matches is replaced by its
// hash a moment later (made and written on a worker, announced by the settings when stored).
bool CheckStoredPassword(const QString &typed);
// Stores newPassword (its hash; the empty text removes the password); a missing row is made
// again. False (and nothing stored) when the database refuses, with the reason in error.
bool StorePassword(const QString &newPassword, QString *error = nullptr);

// What the stored password is. The rule that keeps the program usable: the settings, the
// editors and leaving are closed behind the password only while a valid one is stored (a hash
// this program made, or a plain text of an older database that the fields can hold). A
// missing row, a damaged value or a database that cannot be read opens them, says so, and
// lets "设置密码" set a new password without the old one. A database that cannot be read
// after a valid password was read in this run keeps that password (it still guards).
enum class TPasswordState { None, Valid, Missing, Invalid, Unreadable };
TPasswordState StoredPasswordState(QString *stored = nullptr);
// The notice for Missing, Invalid and Unreadable ("密码参数缺失, ..."); empty otherwise.
QString PasswordStateNotice(TPasswordState state);

// True when the guarded command may go on: no password set, no valid password stored (the
// operator is told, once a run), the main window unlocked, or the password entered in the
// check window (created as a child of parent on first use).
bool checkPassword(QWidget *parent);
// The unlocked state ("注销登录" shown).
bool PasswordUnlocked();
void SetPasswordUnlocked(bool unlocked);
// Called with the new state whenever it changes (the main window shows or hides "注销登录").
void SetPasswordLockHook(std::function<void(bool unlocked)> hook);
