/*
 * Handles the window-free side of an update: four-part version texts, strict base64 keys, a
 * libsodium Ed25519 check over a memory-mapped file, and the replacement of the main program by
 * rename. InstallProgram runs its checks in order, each refusal removing the temporary file, and
 * fsyncs the file before the rename and the folder after it, so that the data and the rename reach
 * the disk. Message and StartProgram go through hooks that tests can set; with no hook they show a
 * real box or start a detached process.
 */
#include "updater/pUpdateCore.h"

#include "common/pAppFolders.h"
#include "common/pUpdateServer.h"
#include "common/pVersion.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

namespace Update {

bool ParseVersion(const QString &text, QList<quint32> *numbers) {
  // At most 9 digits per part, so toUInt always fits a quint32: 999999999 is below 4294967295.
  static const QRegularExpression four(
      QStringLiteral("^(\\d{1,9})\\.(\\d{1,9})\\.(\\d{1,9})\\.(\\d{1,9})$"));
  const QRegularExpressionMatch m = four.match(text.trimmed());
  if (!m.hasMatch()) return false;
  if (numbers) {
    numbers->clear();
    for (int i = 1; i <= 4; ++i)
      numbers->append(m.captured(i).toUInt());
  }
  return true;
}

int CompareVersions(const QString &a, const QString &b) {
  QList<quint32> x, y;
  ParseVersion(a, &x);
  ParseVersion(b, &y);
  for (int i = 0; i < 4; ++i) {
    const quint32 l = i < x.size() ? x[i] : 0, r = i < y.size() ? y[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

QUrl ResourceUrl(const QString &serverBase, const QString &path) {
  return UpdateResourceUrl(serverBase, path);
}

// For example 870912 bytes gives 850.50KB; %8.2f pads, so the result is trimmed.
QString SizeText(qint64 bytes) {
  if (bytes < 1048576)
    return QStringLiteral("(") + QString::asprintf("%8.2f", bytes / 1024.0).trimmed() +
           QStringLiteral("KB)");
  return QStringLiteral("(") + QString::asprintf("%8.2f", bytes / 1024.0 / 1024.0).trimmed() +
         QStringLiteral("MB)");
}

QByteArray DecodeKeyText(const QByteArray &text, int size) {
  const QByteArray line = text.trimmed();
  // Inner blanks and line breaks are refused, so the text must be one unbroken base64 line.
  if (line.isEmpty() || line.contains('\n') || line.contains('\r') || line.contains(' ')) return {};
  const auto decoded =
      QByteArray::fromBase64Encoding(line, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != size) return {};
  return decoded.decoded;
}

QByteArray ReadPublicKey(const QString &fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Reads at most kMaxTextBytes, so a large file cannot fill memory.
  return DecodeKeyText(f.read(kMaxTextBytes), crypto_sign_PUBLICKEYBYTES);
}

bool VerifyFileSignature(const QString &fileName, const QByteArray &signature,
                         const QByteArray &publicKey) {
  // Sizes are checked before libsodium gets the pointers, since it reads fixed lengths from them.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  // libsodium must be initialised before use; a failure counts as not verified.
  if (sodium_init() < 0) return false;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const qint64 size = f.size();
  // The same bound as the download, so the mapping stays limited.
  if (size > kMaxProgramBytes) return false;
  static const unsigned char empty = 0;
  // An empty file is not mapped; a valid pointer with length 0 stands for it.
  const uchar *bytes = size > 0 ? f.map(0, size) : &empty;
  if (!bytes) return false;
  const bool ok = crypto_sign_verify_detached(
                      reinterpret_cast<const unsigned char *>(signature.constData()), bytes,
                      static_cast<unsigned long long>(size),
                      reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
  if (size > 0) f.unmap(const_cast<uchar *>(bytes));
  return ok;
}

namespace {
QString ErrnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Flushes a file's (or a folder's) contents to disk.
bool FlushToDisk(const QString &path, int openFlags, QString *error) {
  // O_CLOEXEC keeps the descriptor from passing to processes started later.
  const int fd = ::open(QFile::encodeName(path).constData(), openFlags | O_CLOEXEC);
  if (fd < 0) {
    *error = ErrnoText();
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  if (!ok) *error = ErrnoText();
  ::close(fd);
  return ok;
}
} // namespace

TInstallResult InstallProgram(const QString &tempFile, const QString &mainFile,
                              const QByteArray &signature, const QByteArray &publicKey,
                              const QString &expectedVersion, const QString &installedVersion) {
  TInstallResult result;
  // Each refusal removes the temporary file, so a rejected download is never left behind.
  auto refuse = [&](const QString &reason) {
    QFile::remove(tempFile);
    result.Reason = reason;
    return result;
  };
  if (IsSystemFile(mainFile)) return refuse(kSystemUpgradeText);
  if (!VerifyFileSignature(tempFile, signature, publicKey))
    return refuse(QStringLiteral("更新文件的数字签名验证失败,不是发布者签名的文件,已拒绝安装."));
  const QString stamp = GetVersionText(tempFile);
  if (!ParseVersion(stamp) || !ParseVersion(expectedVersion) ||
      CompareVersions(stamp, expectedVersion) != 0)
    return refuse(QStringLiteral("更新文件的版本号(%1)与服务器的版本信息(%2)不符,已拒绝安装.")
                      .arg(stamp, expectedVersion.trimmed()));
  // An equal or older stamp is refused, as is an installed version that does not parse.
  if (!ParseVersion(installedVersion) || CompareVersions(stamp, installedVersion) <= 0)
    return refuse(QStringLiteral("更新文件的版本(%1)不比已安装的版本(%2)新,已拒绝安装.")
                      .arg(stamp, installedVersion));
  QString error;
  // Flushed before the rename, so the new name cannot point at data not yet written.
  if (!FlushToDisk(tempFile, O_RDONLY, &error))
    return refuse(QStringLiteral("写入磁盘失败(") + error + QStringLiteral("),主程序未被替换."));
  if (!QFile::setPermissions(tempFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther))
    return refuse(QStringLiteral("设置执行权限失败,主程序未被替换."));
  // rename replaces mainFile in one step when both lie on the same file system.
  if (::rename(QFile::encodeName(tempFile).constData(), QFile::encodeName(mainFile).constData()) !=
      0)
    return refuse(QStringLiteral("替换主程序失败(") + ErrnoText() +
                  QStringLiteral("),主程序未被替换."));
  // From here on the old program is gone, so a failed folder flush returns Replaced true with Ok
  // false.
  result.Replaced = true;
  const QString folder = QFileInfo(mainFile).absolutePath();
  if (!FlushToDisk(folder, O_RDONLY | O_DIRECTORY, &error)) {
    result.Reason =
        QStringLiteral("主程序已替换,但同步程序目录失败(") + error + QStringLiteral(").");
    return result;
  }
  result.Ok = true;
  return result;
}

TMessageHook &MessageHook() {
  static TMessageHook hook;
  return hook;
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *parent, const QString &text,
                                            const QString &title, QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
  box->setTextFormat(Qt::PlainText);
  // Yes is the default button when offered.
  if (buttons & QMessageBox::Yes) box->setDefaultButton(QMessageBox::Yes);
  if (QAbstractButton *b = box->button(QMessageBox::Yes)) b->setText(QStringLiteral("是(&Y)"));
  if (QAbstractButton *b = box->button(QMessageBox::No)) b->setText(QStringLiteral("否(&N)"));
  if (QAbstractButton *b = box->button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
  return box;
}

QMessageBox::StandardButton Message(QWidget *parent, const QString &text, const QString &title,
                                    QMessageBox::Icon icon, QMessageBox::StandardButtons buttons) {
  // A set hook replaces the box entirely; otherwise the box runs modally and its button is
  // returned.
  if (MessageHook()) return MessageHook()(text, title, icon, buttons);
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(parent, text, title, icon, buttons);
  return static_cast<QMessageBox::StandardButton>(box->exec());
}

TStartHook &StartHook() {
  static TStartHook hook;
  return hook;
}

bool StartProgram(const QString &program, qint64 previousPid) {
  if (StartHook()) return StartHook()(program);
  const QString folder = QFileInfo(program).absolutePath();
  // Without a previous process the program starts at once, in its own folder.
  if (previousPid <= 0) return QProcess::startDetached(program, {}, folder);
  // A small shell, detached like the program, waits for the old process and then becomes
  // the new one; the updater itself may end at once.
  const QString wait =
      QStringLiteral(
          "i=0; while kill -0 \"$2\" 2>/dev/null && [ $i -lt %1 ]; do sleep 0.1; i=$((i+1)); done; "
          "exec \"$1\"")
          .arg(kRestartWaitSeconds * 10);
  // The script's $0 is "sh", $1 the program and $2 the pid, so the path is never quoted into the
  // script; it polls every 0.1 s up to 300 times for 30 s, then starts the program regardless.
  return QProcess::startDetached(
      QStringLiteral("/bin/sh"),
      {QStringLiteral("-c"), wait, QStringLiteral("sh"), program, QString::number(previousPid)},
      folder);
}

} // namespace Update
