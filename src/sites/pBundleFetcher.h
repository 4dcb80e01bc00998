#pragma once
// TBundleFetcher: downloads the files of a bundle's manifest (mqtt/pBundle.h) from its base
// URL into a staging folder of its own, <root>/<sequence number>/, one file after the other
// on the event loop (QNetworkAccessManager; nothing waits). Each file is written beside its
// place as "<name>.part", never more bytes than the manifest says, its SHA-256 checked, then
// renamed into place; a file already there with the right hash is not fetched again, nor one
// that another staged bundle holds (names are the files' SHA-256): it is linked from there, so
// a rollback to the previous bundle, published again, downloads nothing.
//
// A file that differs from the manifest (larger, smaller, another hash) refuses the bundle:
// the office's files and its manifest disagree, and fetching again does not help. A file
// server that cannot be reached or answers with an error is tried again with a growing pause
// (Waiting), until the bundle is fetched or another one replaces it.
#include "mqtt/pBundle.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QNetworkReply;

class TBundleFetcher : public QObject {
  Q_OBJECT
public:
  explicit TBundleFetcher(const QString &root, QObject *parent = nullptr);
  ~TBundleFetcher() override;

  // Starts fetching manifest's files, dropping a fetch under way.
  void Fetch(const Bundle::TManifest &manifest);
  void Cancel();
  bool Busy() const { return FBusy; }
  // The first and the longest pause before a file server is tried again.
  void SetRetry(int firstMs, int longestMs);

  // The staging folder of the bundle with sequence number seq.
  QString Folder(qint64 seq) const;
  // Where name (already a safe relative name) lies under folder, or empty when a folder on the
  // way is a link that leads out of it.
  static QString StagedPath(const QString &folder, const QString &name);

signals:
  void Ready(qint64 seq, const QString &folder);
  void Refused(qint64 seq, const QString &reason);
  void Waiting(qint64 seq, const QString &reason, int retryMs);

private:
  void Next();
  void Received(QNetworkReply *reply);
  void Finished();
  // The download under way (its reply and its partial file) is given up.
  void DropTransfer();
  void Retry(const QString &reason);
  void Refuse(const QString &reason);
  bool Matches(const QString &path, const Bundle::TFile &file) const;
  // Puts the same file of another staged bundle at path; false when none has it.
  bool TakeStaged(const QString &path, const Bundle::TFile &file) const;

  QString FRoot;
  QNetworkAccessManager FNetwork;
  Bundle::TManifest FManifest;
  QString FFolder;
  int FIndex = 0;
  QPointer<QNetworkReply> FReply;
  std::unique_ptr<QFile> FPart;
  qint64 FWritten = 0;
  // The file's SHA-256 as it arrives (nothing is read back on the thread that plays).
  QCryptographicHash FHash{QCryptographicHash::Sha256};
  QTimer FRetryTimer;
  int FFirstRetryMs = 5000, FLongestRetryMs = 5 * 60 * 1000, FRetryMs = 0;
  bool FBusy = false;
};
