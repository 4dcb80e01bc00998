#pragma once
// The tips line of the main window's status bar: a short text from the maker's web server,
// fetched once per start into the tips file beside the program (TipsFileName, "QZTIPS.txt")
// and read back from there, so the tips of the last successful download show when the
// server cannot be reached.
//
// Tips file: line 1 is the tips line; lines 2 onward, joined without separators, are a
// detail text in which "<BR>" marks a line break.
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Fetches ServerBase + "QZTIPS.asp" without ever blocking its thread and, on success,
// replaces the tips file with the reply's body followed by "\r\n". A failed download (no
// connection, a time-out, an HTTP error, a file that cannot be written) leaves the tips file
// as it was and is reported only by Finished(false).
class TTipsDownloader : public QObject {
  Q_OBJECT
public:
  // No data for this long, while connecting or reading, ends the download.
  static constexpr int kTransferTimeoutMs = 3000;
  // The whole request, connecting included: a server that trickles cannot hold it open.
  static constexpr int kRequestTimeoutMs = 6000;
  // A tips text is a line or two: a longer body is not taken (the tips file stays as it was).
  static constexpr qint64 kMaxTipsBytes = 64 * 1024;

  explicit TTipsDownloader(QObject *parent = nullptr);
  ~TTipsDownloader() override; // gives up a download in progress, without Finished

  // Starts the download of serverBase + "QZTIPS.asp" into fileName and returns at once;
  // Finished follows. With an empty serverBase nothing is fetched and Finished(false)
  // follows (queued, never from within Start). Ignored while a download runs.
  void Start(const QString &serverBase, const QString &fileName);
  // The same for the program's ServerBase and TipsFileName.
  void Start();
  bool Running() const;
  // Replaces kTransferTimeoutMs and kRequestTimeoutMs for the downloads that follow.
  void SetTimeouts(int transferMs, int requestMs);

  // The address of the tips: serverBase followed by "QZTIPS.asp".
  static QString TipsAddress(const QString &serverBase);

signals:
  // The download ended; ok when the tips file was replaced.
  void Finished(bool ok);

private:
  void ReplyFinished();

  QNetworkAccessManager *FManager = nullptr;
  QPointer<QNetworkReply> FReply;
  QTimer *FRequestTimer = nullptr;
  QString FFileName;
  int FTransferTimeoutMs = kTransferTimeoutMs;
  bool FPending = false; // a Finished(false) for an empty server address is on its way
};

struct TTipsText {
  QString Line;   // line 1: the tips line
  QString Detail; // lines 2 onward joined, "<BR>" replaced by "\r\n"
};

// Reads the tips file: line 1 into Line, every further line appended to Detail without a
// separator, then every "<BR>" in Detail replaced by "\r\n". False (tips untouched) when the
// file does not exist or cannot be opened. Both texts are plain text as the server sent
// them: show them as plain text, never as rich text.
bool ReadTipsFile(const QString &fileName, TTipsText *tips);
