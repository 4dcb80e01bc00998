#pragma once
// The updater's window-free parts: version texts, the server's resources, the release
// signature and the atomic replacement of the main program file.
//
// A release is three resources on the maker's web server:
//   /Sonavel/versioninfo.asp  the newest version, "6.0.0.2" (blanks and line breaks around it
//                             are trimmed)
//   /Sonavel/Sonavel          the main program file
//   /Sonavel/Sonavel.sig      the Ed25519 signature of the program file's bytes: 64 bytes,
//                             base64 on one line
// The program folder holds update.pub, the maker's Ed25519 public key (32 bytes, base64 on
// one line). Nothing is put in place unless its signature verifies with that key, its own
// version stamp equals the server's version text and it is newer than the installed program.
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace Update {

inline const QString kMainProgram = QStringLiteral("Sonavel");
inline const QString kTempProgram = QStringLiteral("Sonavel.tmp~");
inline const QString kPublicKeyFile = QStringLiteral("update.pub");
inline const QString kVersionPath = QStringLiteral("/Sonavel/versioninfo.asp");
inline const QString kProgramPath = QStringLiteral("/Sonavel/Sonavel");
inline const QString kSignaturePath = QStringLiteral("/Sonavel/Sonavel.sig");
inline const QString kProductName = QStringLiteral("Marlune定时播音软件");

// A program file larger than this is not downloaded.
inline constexpr qint64 kMaxProgramBytes = 200LL * 1024 * 1024;
// The version text and the signature are short; anything longer is not what was asked for.
inline constexpr qint64 kMaxTextBytes = 4096;

// Parses a version text of four decimal numbers joined by dots, after trimming blanks and
// line breaks around it. False for anything else (letters, three or five parts, empty).
bool ParseVersion(const QString &text, QList<quint32> *numbers = nullptr);
// Compares two version texts number by number: <0, 0, >0. Both must parse.
int CompareVersions(const QString &a, const QString &b);

// The address of a resource: the path on the host of serverBase (scheme, host and port of
// the setting; HTTP or HTTPS). Invalid when serverBase is not an http(s) address. The rule
// is the main program's too (common/pUpdateServer.h).
QUrl ResourceUrl(const QString &serverBase, const QString &path);

// "(850.50KB)" below 1 MB, "(12.34MB)" from 1 MB on.
QString SizeText(qint64 bytes);

// Decodes a one-line base64 text of exactly `size` bytes (blanks and line breaks around it
// are trimmed); empty when the text is not strict base64 or has another length.
QByteArray DecodeKeyText(const QByteArray &text, int size);
// The public key kept in the file (32 bytes), or empty when the file is missing or invalid.
QByteArray ReadPublicKey(const QString &fileName);
// True when signature (64 bytes) is the Ed25519 signature of the file's bytes by publicKey.
bool VerifyFileSignature(const QString &fileName, const QByteArray &signature,
                         const QByteArray &publicKey);

// Puts a downloaded program file in place. The steps, each of which stops the work with
// its reason and leaves the installed program as it was (the temporary file is removed):
// the signature is checked, the file's own version stamp must equal expectedVersion and be
// newer than installedVersion, the file is flushed to disk, made executable and renamed over
// the main program file; then the folder is flushed.
struct TInstallResult {
  bool Ok = false;
  bool Replaced = false; // the main program file is the new one (also when Ok is false
                         // because only flushing the folder failed)
  QString Reason;        // what failed, for the operator
};
TInstallResult InstallProgram(const QString &tempFile, const QString &mainFile,
                              const QByteArray &signature, const QByteArray &publicKey,
                              const QString &expectedVersion, const QString &installedVersion);

// The updater's message box: the text as plain text (it may carry the server's words) and
// Chinese buttons (是/否/确定), as the main program's boxes.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *parent, const QString &text,
                                            const QString &title, QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons);

// How long a restarted main program waits for the one that ended for the update to be gone
// (its single-instance lock with it).
inline constexpr int kRestartWaitSeconds = 30;

// --- seams, replaced by tests ---
// Message boxes of the updater; the default shows a real one (MakeMessageBox).
using TMessageHook = std::function<QMessageBox::StandardButton(
    const QString &text, const QString &title, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons)>;
TMessageHook &MessageHook();
QMessageBox::StandardButton Message(QWidget *parent, const QString &text, const QString &title,
                                    QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// Starting the main program; the default starts it detached, and when previousPid is given
// (the main program that ended for the update) only once that process has ended, waiting at
// most kRestartWaitSeconds, so that the new one is not refused as a second copy.
using TStartHook = std::function<bool(const QString &program)>;
TStartHook &StartHook();
bool StartProgram(const QString &program, qint64 previousPid = 0);

} // namespace Update
