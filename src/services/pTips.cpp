/*
 * Downloads the tips page and stores it. Three limits guard the download: a per-transfer time-out
 * on the request, a single-shot timer for the whole request, and a byte cap checked both during
 * the download and at its end. Only one reply exists at a time, held in a QPointer. ReplyFinished
 * clears it and stops the timer before anything else. The body goes through QSaveFile, so the tips
 * file is replaced whole or not at all. ReadTipsFile parses that file back into its line and its
 * detail.
 */
#include "services/pTips.h"

#include "common/pPublic.h"

#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

TTipsDownloader::TTipsDownloader(QObject *parent)
    : QObject(parent), FManager(new QNetworkAccessManager(this)), FRequestTimer(new QTimer(this)) {
  FRequestTimer->setSingleShot(true);
  FRequestTimer->setInterval(kRequestTimeoutMs);
  connect(FRequestTimer, &QTimer::timeout, this, [this] {
    // Aborting makes the reply emit finished with an error, so ReplyFinished reports the time-out
    // as Finished(false).
    if (FReply) FReply->abort(); // finishes the reply with an error
  });
}

TTipsDownloader::~TTipsDownloader() {
  if (FReply) {
    // Disconnecting before the abort keeps the destructor from calling ReplyFinished and emitting
    // Finished.
    FReply->disconnect(this);
    FReply->abort();
  }
}

QString TTipsDownloader::TipsAddress(const QString &serverBase) {
  return serverBase + QStringLiteral("QZTIPS.asp");
}

void TTipsDownloader::SetTimeouts(int transferMs, int requestMs) {
  FTransferTimeoutMs = transferMs;
  FRequestTimer->setInterval(requestMs);
}

// FPending keeps a second Start from running while the queued failure for an empty server has not
// yet been delivered.
bool TTipsDownloader::Running() const { return FReply || FPending; }

void TTipsDownloader::Start() { Start(ServerBase, TipsFileName); }

void TTipsDownloader::Start(const QString &serverBase, const QString &fileName) {
  if (Running()) return;
  if (serverBase.trimmed().isEmpty()) {
    // Without a configured server nothing is fetched.
    FPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          FPending = false;
          emit Finished(false);
        },
        Qt::QueuedConnection);
    return;
  }
  FFileName = fileName;
  QNetworkRequest request(QUrl(TipsAddress(serverBase)));
  request.setTransferTimeout(FTransferTimeoutMs);
  FReply = FManager->get(request);
  connect(FReply, &QNetworkReply::finished, this, &TTipsDownloader::ReplyFinished);
  connect(FReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    // A total of -1 (size unknown) never triggers this, so the cap is then enforced on the bytes
    // received.
    if ((received > kMaxTipsBytes || total > kMaxTipsBytes) && FReply) FReply->abort();
  });
  FRequestTimer->start();
}

void TTipsDownloader::ReplyFinished() {
  QNetworkReply *reply = FReply;
  // A reply already handled, or aborted after clearing, makes a second call do nothing.
  if (!reply) return;
  FReply = nullptr;
  FRequestTimer->stop();
  reply->deleteLater();
  bool ok = reply->error() == QNetworkReply::NoError;
  // Replaced only by a complete file of a tips text's size.
  const QByteArray body = ok ? reply->read(kMaxTipsBytes + 1) : QByteArray();
  ok = ok && body.size() <= kMaxTipsBytes;
  if (ok) {
    QSaveFile out(FFileName);
    // commit replaces the file only when every write succeeded; otherwise the previous tips file
    // stays.
    ok = out.open(QIODevice::WriteOnly) && out.write(body) == body.size() &&
         out.write("\r\n", 2) == 2 && out.commit();
  }
  emit Finished(ok);
}

bool ReadTipsFile(const QString &fileName, TTipsText *tips) {
  QFile file(fileName);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  QTextStream in(&file);
  TTipsText read;
  read.Line = in.readLine();
  // Every line after the first is appended with no separator, so any line break in the detail has
  // to come from "<BR>".
  while (!in.atEnd())
    read.Detail += in.readLine();
  read.Detail.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"));
  if (tips) *tips = read;
  return true;
}
