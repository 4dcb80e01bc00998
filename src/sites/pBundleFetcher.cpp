/*
 * Stages the files of a bundle manifest into the folder FRoot/<Seq>, one file at a time, in
 * manifest order. For each file, Next keeps a staged copy whose size and SHA-256 match. Failing
 * that, it hard-links or copies a matching file from another bundle's folder, or else downloads
 * the file into "<name>.part", hashing it as it arrives. Transfer and write failures retry with a
 * doubling delay through FRetryTimer. Wrong content or a name leading out of the folder refuses
 * the whole bundle through Refuse. Progress runs from the timer to Next to Finished and back to
 * Next.
 */
#include "sites/pBundleFetcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QUrl>
#include <unistd.h>

TBundleFetcher::TBundleFetcher(const QString &root, QObject *parent)
    : QObject(parent), FRoot(root) {
  FRetryTimer.setSingleShot(true);
  // The same timer starts a fetch (zero delay) and each retry, always by running Next.
  connect(&FRetryTimer, &QTimer::timeout, this, &TBundleFetcher::Next);
}

TBundleFetcher::~TBundleFetcher() { Cancel(); }

void TBundleFetcher::SetRetry(int firstMs, int longestMs) {
  FFirstRetryMs = firstMs;
  FLongestRetryMs = longestMs;
}

QString TBundleFetcher::Folder(qint64 seq) const {
  return QDir(FRoot).filePath(QString::number(seq));
}

// Returns an empty path for a name that must be refused. The loop walks from the file's folder up
// towards the staging root, and every folder that already exists must resolve to a place inside
// the root, which catches symlinked folders. The file itself must not be a symlink either.
QString TBundleFetcher::StagedPath(const QString &folder, const QString &name) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (root.isEmpty() || Bundle::SafeRelativeName(name).isEmpty()) return {};
  const QString path = QDir(root).filePath(name);
  // Every folder on the way that exists already must lie inside the staging folder.
  for (QFileInfo dir(QFileInfo(path).path()); dir.filePath().size() > root.size();
       dir.setFile(dir.path())) {
    if (!dir.exists()) continue;
    const QString real = dir.canonicalFilePath();
    if (real != root && !real.startsWith(root + QLatin1Char('/'))) return {};
  }
  if (QFileInfo(path).isSymLink()) return {};
  return path;
}

void TBundleFetcher::DropTransfer() {
  if (FReply) {
    // Disconnecting before the abort keeps the aborted reply from reaching Finished and scheduling
    // a retry. The partial file is removed.
    FReply->disconnect(this);
    FReply->abort();
    FReply->deleteLater();
  }
  if (FPart) {
    FPart->remove();
    FPart.reset();
  }
}

void TBundleFetcher::Cancel() {
  FRetryTimer.stop();
  FBusy = false;
  DropTransfer();
}

void TBundleFetcher::Fetch(const Bundle::TManifest &manifest) {
  Cancel();
  FManifest = manifest;
  FFolder = Folder(manifest.Seq);
  FIndex = 0;
  FRetryMs = 0;
  FBusy = true;
  // Ready or Refused come from the event loop, never from inside Fetch.
  FRetryTimer.start(0);
}

// Sizes are compared first, so a file of the wrong size is never hashed.
bool TBundleFetcher::Matches(const QString &path, const Bundle::TFile &file) const {
  QFile f(path);
  if (f.size() != file.Size || !f.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  return hash.addData(&f) && hash.result().toHex() == file.Sha256;
}

bool TBundleFetcher::TakeStaged(const QString &path, const Bundle::TFile &file) const {
  const QDir root(FRoot);
  const QString own = QFileInfo(FFolder).canonicalFilePath();
  for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const QString folder = root.filePath(name);
    // The bundle's own folder is skipped, since its files were already compared.
    if (QFileInfo(folder).canonicalFilePath() == own) continue;
    const QString from = StagedPath(folder, file.Name);
    if (from.isEmpty() || !Matches(from, file)) continue;
    // The stale file is removed first, because link fails when the target exists.
    QFile::remove(path);
    // A hard link: the file stays when the other bundle's folder is removed.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(path).constData()) == 0 ||
        QFile::copy(from, path))
      return true;
  }
  return false;
}

void TBundleFetcher::Next() {
  if (!FBusy) return;
  // Starts at FIndex, so after each download the loop resumes with the next file. The break leaves
  // FIndex at the first file that has to be downloaded.
  for (; FIndex < FManifest.Files.size(); ++FIndex) {
    const Bundle::TFile &file = FManifest.Files[FIndex];
    const QString dir = QDir(FFolder).filePath(QFileInfo(file.Name).path());
    if (!QDir().mkpath(dir)) return Refuse(QStringLiteral("无法创建暂存文件夹 ") + dir);
    const QString path = StagedPath(FFolder, file.Name);
    if (path.isEmpty()) return Refuse(QStringLiteral("文件名指向暂存文件夹之外: ") + file.Name);
    if (!Matches(path, file) && !TakeStaged(path, file)) break;
  }
  if (FIndex == FManifest.Files.size()) {
    FBusy = false;
    FRetryMs = 0;
    emit Ready(FManifest.Seq, FFolder);
    return;
  }
  const Bundle::TFile &file = FManifest.Files[FIndex];
  // The partial file lies beside its target, so the final rename stays within the staging folder.
  FPart = std::make_unique<QFile>(StagedPath(FFolder, file.Name) + QStringLiteral(".part"));
  if (!FPart->open(QIODevice::WriteOnly | QIODevice::Truncate))
    return Refuse(
        QStringLiteral("无法写入暂存文件 %1: %2").arg(FPart->fileName(), FPart->errorString()));
  FWritten = 0;
  FHash.reset();
  // File names are resolved against the manifest's BaseUrl.
  QNetworkRequest request(QUrl(FManifest.BaseUrl).resolved(QUrl(file.Name)));
  request.setTransferTimeout(60 * 1000);
  FReply = FNetwork.get(request);
  connect(FReply, &QNetworkReply::readyRead, this, [this] { Received(FReply); });
  connect(FReply, &QNetworkReply::finished, this, &TBundleFetcher::Finished);
}

void TBundleFetcher::Received(QNetworkReply *reply) {
  if (!reply || !FPart) return;
  const Bundle::TFile &file = FManifest.Files[FIndex];
  const QByteArray chunk = reply->readAll();
  FWritten += chunk.size();
  // The size is checked before the chunk is written, so an oversized reply is refused without
  // writing past the manifest's size. Refuse deletes the partial file.
  if (FWritten > file.Size)
    return Refuse(QStringLiteral("文件 %1 比清单所写的 %2 字节大").arg(file.Name).arg(file.Size));
  FHash.addData(chunk);
  if (FPart->write(chunk) != chunk.size())
    return Retry(
        QStringLiteral("无法写入暂存文件 %1: %2").arg(FPart->fileName(), FPart->errorString()));
}

void TBundleFetcher::Finished() {
  QNetworkReply *reply = FReply;
  if (!reply || !FPart) return;
  reply->deleteLater();
  FReply = nullptr;
  if (reply->error() != QNetworkReply::NoError)
    return Retry(QStringLiteral("无法从文件服务器下载 %1: %2")
                     .arg(reply->url().toString(), reply->errorString()));
  // Reads any bytes left since the last readyRead before the size and hash are checked.
  Received(reply);
  if (!FPart) return; // refused
  const Bundle::TFile &file = FManifest.Files[FIndex];
  const bool flushed = FPart->flush();
  FPart->close();
  if (!flushed)
    return Retry(
        QStringLiteral("无法写入暂存文件 %1: %2").arg(FPart->fileName(), FPart->errorString()));
  const QString path = StagedPath(FFolder, file.Name);
  if (FWritten != file.Size || FHash.result().toHex() != file.Sha256)
    return Refuse(
        QStringLiteral("文件 %1 与清单不符(大小或校验值不同),已拒绝该节目包").arg(file.Name));
  // The existing file is removed first, because QFile::rename does not overwrite.
  QFile::remove(path);
  if (path.isEmpty() || !FPart->rename(path))
    return Refuse(QStringLiteral("无法保存暂存文件 ") + file.Name);
  FPart.reset();
  // The delay starts from FFirstRetryMs again for the next failure.
  FRetryMs = 0;
  ++FIndex;
  Next();
}

void TBundleFetcher::Retry(const QString &reason) {
  DropTransfer();
  // For example, with a first delay of 1000 and a longest of 8000, the delays are 1000, 2000,
  // 4000, 8000 and 8000.
  FRetryMs = FRetryMs == 0 ? FFirstRetryMs : std::min(FRetryMs * 2, FLongestRetryMs);
  FRetryTimer.start(FRetryMs);
  emit Waiting(FManifest.Seq, reason, FRetryMs);
}

void TBundleFetcher::Refuse(const QString &reason) {
  const qint64 seq = FManifest.Seq;
  // Cancel stops the timer and clears FBusy, so no retry or later Next continues the refused
  // bundle.
  Cancel();
  emit Refused(seq, reason);
}
