#pragma once
// TfrmUpdate: the updater's one window. Shortly after it is shown it asks the maker's web
// server for the newest version, compares it with the main program's version stamp and, when
// the server's is newer, downloads the signed program file and puts it in place of the old
// one. Every transfer runs on reply signals with time-outs; the window never waits.
#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QWidget>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace Ui {
class TfrmUpdate;
}

class TfrmUpdate : public QWidget {
  Q_OBJECT
public:
  // programDir: the folder of the main program (Update's own folder); serverBase: the
  // address of the maker's web server (the main program's ServerBase).
  TfrmUpdate(const QString &programDir, const QString &serverBase, QWidget *parent = nullptr);
  ~TfrmUpdate() override;

  // No data for this long while connecting or reading ends a transfer.
  static constexpr int kTransferTimeoutMs = 15000;
  // The version text and the signature must arrive within this time.
  static constexpr int kRequestTimeoutMs = 30000;
  void SetTimeouts(int transferMs, int requestMs);

  // The process of the main program that ended for this update (0: Update was started by
  // hand). Given, the main program is started again whenever the window closes without
  // having installed a new one, once that process has ended.
  void SetMainProcess(qint64 pid) { FMainPid = pid; }

  // The version stamp of the main program file ("0" when it has none).
  QString GetBuildInfo() const;
  // True once the work has ended (the button reads "完成" after an installation, else "关闭").
  bool Finished() const { return FEnded; }
  // The file the download is written to before it is installed.
  QString TempFile() const { return FTempFile; }

signals:
  // The work ended: replaced is true when the main program file was replaced.
  void WorkEnded(bool replaced);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void FormCreate();
  void TimerTimer();
  void VersionReceived();
  void HeadReceived();
  void SignatureReceived();
  void ProgramMetaData();
  void ProgramReadyRead();
  bool TakeChunk(QNetworkReply *reply);
  void ProgramFinished();
  void _IdHTTPWorkBegin(qint64 size);
  void _IdHTTPWork(qint64 count);
  void _CancelClick();

  QNetworkReply *Get(const QString &path, bool head = false, bool wholeRequestBound = true);
  void AbortReply();
  // A small text resource: aborted with the reason tooLong when it grows past the bound.
  QNetworkReply *GetText(const QString &path, const QString &tooLong);
  // The finished reply, taken over: FReply is cleared, the request bound stopped, and the
  // reply deleted once control returns to the event loop. Null when none is in progress.
  QNetworkReply *TakeReply();
  // A failure while checking: its own texts, an information box, the window closes.
  void CheckFailed(const QString &reason);
  void UpToDate();
  // A failure while downloading or installing: the grid and the status say why; the old
  // program stays as it was.
  void DownloadFailed(const QString &reason);
  void SetStatus(const QString &title, const QString &caption);
  void EndWork(bool replaced);

  std::unique_ptr<Ui::TfrmUpdate> ui;
  QTimer *Timer = nullptr;
  QTimer *FRequestTimer = nullptr;
  QNetworkAccessManager *_IdHTTP = nullptr;
  QPointer<QNetworkReply> FReply;
  QString FProgramDir, FServerBase, FMainFile, FTempFile;
  QString FLocal, FRemote;
  QByteArray FSignature, FPublicKey;
  QFile FTemp;
  qint64 FExpectedSize = -1;
  qint64 FReceived = 0;
  QString FAbortReason; // why this side ended the transfer
  int FTransferTimeoutMs = kTransferTimeoutMs;
  bool FClosing = false;
  bool FEnded = false;    // the work has ended
  bool FReplaced = false; // ... with the new program installed
  qint64 FMainPid = 0;
};
