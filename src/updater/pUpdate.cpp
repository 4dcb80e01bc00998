/*
 * Drives one update as a chain of asynchronous requests: a single-shot timer starts the checks
 * once the window is up, then the version text, a HEAD request for the program, the signature and
 * finally the program itself are fetched in turn, each finished handler starting the next. The
 * reply in progress is held in FReply; TakeReply and AbortReply clear it so that a late signal
 * finds nothing to act on. The program body is streamed into FTemp under a size bound and handed
 * to InstallProgram. Every outcome goes through EndWork, and closeEvent decides whether the main
 * program is started again.
 */
#include "updater/pUpdate.h"

#include "common/pAppFolders.h"
#include "common/pUpdateServer.h"
#include "common/pVersion.h"
#include "updater/pUpdateCore.h"

#include "ui_pUpdate.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QTimer>

using namespace Update;

namespace {
// Texts used in more than one place: kDone is both the button text after an installation and the
// grid's final status.
const QString kThanks = QStringLiteral("感谢使用Marlune定时播音软件-在线升级．");
const QString kDone = QStringLiteral("完成");
const QString kClose = QStringLiteral("关闭");
} // namespace

TfrmUpdate::TfrmUpdate(const QString &programDir, const QString &serverBase, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TfrmUpdate>()), FProgramDir(programDir), FServerBase(serverBase) {
  ui->setupUi(this);
  // The window keeps the size it was designed with.
  setFixedSize(size());
  // A 100 ms single shot lets the constructor return and the window appear before the checks and
  // their message boxes run.
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setSingleShot(true);
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, &TfrmUpdate::TimerTimer);
  // Bounds a whole request, not just a silence; the reason is set before abort() so the handler
  // reports a time-out rather than a cancellation.
  FRequestTimer = new QTimer(this);
  FRequestTimer->setSingleShot(true);
  FRequestTimer->setInterval(kRequestTimeoutMs);
  connect(FRequestTimer, &QTimer::timeout, this, [this] {
    FAbortReason = QStringLiteral("连接升级服务器超时");
    // FReply may already be cleared by TakeReply or AbortReply, in which case there is nothing to
    // abort.
    if (FReply) FReply->abort();
  });
  _IdHTTP = new QNetworkAccessManager(this);
  _IdHTTP->setObjectName(QStringLiteral("_IdHTTP"));
  connect(ui->_Cancel, &QPushButton::clicked, this, &TfrmUpdate::_CancelClick);
  // Must run before Timer fires, since TimerTimer needs FMainFile and the grid items made here.
  FormCreate();
  if (const QScreen *s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
  Timer->start();
}

// FTemp is open only while the program is downloading; an unfinished download is removed rather
// than left beside the main program.
TfrmUpdate::~TfrmUpdate() {
  AbortReply();
  if (FTemp.isOpen()) {
    FTemp.close();
    FTemp.remove();
  }
}

// transferMs applies to requests made after this call; requestMs changes the running bound's
// interval at once.
void TfrmUpdate::SetTimeouts(int transferMs, int requestMs) {
  FTransferTimeoutMs = transferMs;
  FRequestTimer->setInterval(requestMs);
}

void TfrmUpdate::FormCreate() {
  ui->_StringGrid->setHorizontalHeaderLabels({QStringLiteral("下载内容"), QStringLiteral("状态")});
  ui->_StringGrid->setColumnWidth(0, 300);
  // The grid's single row gets its items here, so the later item(0, x)->setText calls never meet a
  // null item.
  ui->_StringGrid->setItem(0, 0, new QTableWidgetItem());
  ui->_StringGrid->setItem(0, 1, new QTableWidgetItem());
  // Trailing slash, so that, for example, "/opt/app" gives "/opt/app/" followed by the program's
  // file name.
  const QString dir = QDir(FProgramDir).absolutePath() + QLatin1Char('/');
  FMainFile = dir + kMainProgram;
  FTempFile = dir + kTempProgram;
}

QString TfrmUpdate::GetBuildInfo() const { return GetVersionText(FMainFile); }

void TfrmUpdate::SetStatus(const QString &title, const QString &caption) {
  ui->_Title->setText(title);
  ui->_MsgCaption->setText(caption);
}

// Clearing FAbortReason keeps a reason from an earlier request from being reported for this one.
// wholeRequestBound is false only for the program download, so a large file is limited by silence,
// not by the 30 s bound.
QNetworkReply *TfrmUpdate::Get(const QString &path, bool head, bool wholeRequestBound) {
  QNetworkRequest request(ResourceUrl(FServerBase, path));
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
  request.setRawHeader("Accept", "text/html, */*");
  request.setTransferTimeout(FTransferTimeoutMs);
  FAbortReason.clear();
  FReply = head ? _IdHTTP->head(request) : _IdHTTP->get(request);
  if (wholeRequestBound) FRequestTimer->start();
  return FReply;
}

// More than kMaxTextBytes received, for example 4097 bytes, aborts with tooLong as the reason.
QNetworkReply *TfrmUpdate::GetText(const QString &path, const QString &tooLong) {
  QNetworkReply *reply = Get(path);
  connect(reply, &QNetworkReply::downloadProgress, this, [this, tooLong](qint64 received, qint64) {
    if (received > kMaxTextBytes && FReply) {
      FAbortReason = tooLong;
      FReply->abort();
    }
  });
  return reply;
}

// Stopping the bound matters: the next Get reuses FReply, and a still-running timer would abort
// that next request. deleteLater leaves the reply readable for the caller.
QNetworkReply *TfrmUpdate::TakeReply() {
  QNetworkReply *reply = FReply;
  if (!reply) return nullptr;
  FReply = nullptr;
  FRequestTimer->stop();
  reply->deleteLater();
  return reply;
}

// The reply is disconnected before abort() so that its finished signal does not reach a handler
// and report a failure while the window closes.
void TfrmUpdate::AbortReply() {
  FRequestTimer->stop();
  if (QNetworkReply *reply = FReply) {
    FReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
}

void TfrmUpdate::TimerTimer() {
  Timer->stop();
  if (!QFileInfo::exists(FMainFile)) {
    Message(this, QStringLiteral("未找到主程序,无法运行升级程序"), QStringLiteral("错误"),
            QMessageBox::Warning);
    FClosing = true;
    close();
    return;
  }
  // FClosing set here and above keeps closeEvent from starting the main program again.
  if (IsSystemFile(FMainFile)) {
    Message(this, kSystemUpgradeText, QStringLiteral("在线升级"), QMessageBox::Information);
    FClosing = true;
    close();
    return;
  }
  if (const QString problem = UpdateServerProblem(FServerBase); !problem.isEmpty()) {
    Message(this, problem, QStringLiteral("错误"), QMessageBox::Warning);
    close(); // the main program that ended for it comes back
    return;
  }
  SetStatus(QStringLiteral("正在获取服务器更新资料..."), QStringLiteral("正在获取服务器更新资料"));
  // Value 1 of 100 shows that the check has started.
  ui->_ProgressBar->setRange(0, 100);
  ui->_ProgressBar->setValue(1);
  FLocal = GetBuildInfo();
  // The local version must parse, since the comparison and InstallProgram depend on it.
  if (!ParseVersion(FLocal)) {
    CheckFailed(QStringLiteral("无法读取主程序的版本信息"));
    return;
  }
  connect(GetText(kVersionPath, QStringLiteral("服务器返回的版本信息过长")),
          &QNetworkReply::finished, this, &TfrmUpdate::VersionReceived);
}

namespace {
// The reason set by this side comes first, because its own abort() also shows as
// OperationCanceledError; an HTTP status such as 404 gives "HTTP 404"; anything else falls back to
// Qt's error text.
QString ReplyError(QNetworkReply *reply, const QString &abortReason) {
  if (!abortReason.isEmpty()) return abortReason;
  if (reply->error() == QNetworkReply::OperationCanceledError ||
      reply->error() == QNetworkReply::TimeoutError)
    return QStringLiteral("连接升级服务器超时");
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status >= 400) return QStringLiteral("服务器返回错误 HTTP %1").arg(status);
  return QStringLiteral("网络出错: ") + reply->errorString();
}
} // namespace

void TfrmUpdate::VersionReceived() {
  QNetworkReply *reply = TakeReply();
  if (!reply) return;
  if (reply->error() != QNetworkReply::NoError) {
    CheckFailed(QStringLiteral("无法获取服务器的版本信息,") + ReplyError(reply, FAbortReason));
    return;
  }
  // Reading one byte past the bound catches an overlong body even when the progress check did not
  // fire.
  const QByteArray body = reply->read(kMaxTextBytes + 1);
  if (body.size() > kMaxTextBytes) {
    CheckFailed(QStringLiteral("服务器返回的版本信息过长"));
    return;
  }
  const QString remote = QString::fromUtf8(body).trimmed();
  if (!ParseVersion(remote)) {
    CheckFailed(remote.isEmpty()
                    ? QStringLiteral("服务器返回的版本信息为空")
                    : QStringLiteral("服务器返回的版本信息\"%1\"无效").arg(remote.left(40)));
    return;
  }
  FRemote = remote;
  ui->_ProgressBar->setValue(100);
  if (CompareVersions(FLocal, FRemote) >= 0) {
    UpToDate();
    return;
  }
  // A HEAD request only learns the program's size before any body is fetched.
  connect(Get(kProgramPath, true), &QNetworkReply::finished, this, &TfrmUpdate::HeadReceived);
}

void TfrmUpdate::HeadReceived() {
  QNetworkReply *reply = TakeReply();
  if (!reply) return;
  if (reply->error() != QNetworkReply::NoError) {
    CheckFailed(QStringLiteral("无法获取更新文件的信息,") + ReplyError(reply, FAbortReason));
    return;
  }
  bool known = false;
  FExpectedSize = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  // An unknown size stays -1, which passes the bound below; the limit is enforced again while
  // downloading.
  if (!known) FExpectedSize = -1;
  ui->_StringGrid->item(0, 0)->setText(
      kProductName + QLatin1Char(' ') + FRemote + QStringLiteral(" 文件大小:") +
      (known ? SizeText(FExpectedSize) : QStringLiteral("(未知)")));
  // Nothing is downloaded that could not be checked.
  FPublicKey = ReadPublicKey(QDir(FProgramDir).filePath(kPublicKeyFile));
  if (FPublicKey.isEmpty()) {
    DownloadFailed(QStringLiteral("程序目录中没有有效的升级公钥文件update.pub,无法验证更新文件"));
    return;
  }
  // The text shows the bound in MB: 200 MB shifted right by 20 gives 200.
  if (FExpectedSize > kMaxProgramBytes) {
    DownloadFailed(QStringLiteral("更新文件超过%1MB,已放弃下载").arg(kMaxProgramBytes >> 20));
    return;
  }
  SetStatus(QStringLiteral("正在下载更新文件..."), QStringLiteral("正在下载更新文件..."));
  ui->_StringGrid->item(0, 1)->setText(QStringLiteral("下载中(HTTP)..."));
  connect(GetText(kSignaturePath, QStringLiteral("更新文件的数字签名过长")),
          &QNetworkReply::finished, this, &TfrmUpdate::SignatureReceived);
}

void TfrmUpdate::SignatureReceived() {
  QNetworkReply *reply = TakeReply();
  if (!reply) return;
  if (reply->error() != QNetworkReply::NoError) {
    DownloadFailed(QStringLiteral("无法下载更新文件的数字签名,") + ReplyError(reply, FAbortReason));
    return;
  }
  // The signature must decode to exactly 64 bytes.
  FSignature = DecodeKeyText(reply->read(kMaxTextBytes), 64);
  if (FSignature.isEmpty()) {
    DownloadFailed(QStringLiteral("更新文件的数字签名格式无效,已拒绝安装"));
    return;
  }
  // A left-over temporary file of an earlier run goes first.
  QFile::remove(FTempFile);
  FTemp.setFileName(FTempFile);
  if (!FTemp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    DownloadFailed(QStringLiteral("无法创建临时文件%1(%2),主程序未被替换")
                       .arg(kTempProgram, FTemp.errorString()));
    return;
  }
  FReceived = 0;
  // Only the transfer time-out applies, so a slow but steady download of a large file is not cut
  // off.
  QNetworkReply *program = Get(kProgramPath, false, false);
  connect(program, &QNetworkReply::metaDataChanged, this, &TfrmUpdate::ProgramMetaData);
  connect(program, &QNetworkReply::readyRead, this, &TfrmUpdate::ProgramReadyRead);
  connect(program, &QNetworkReply::finished, this, &TfrmUpdate::ProgramFinished);
  connect(program, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    // The bar is re-ranged once the total is known and differs from its current range, for example
    // 5242880 bytes giving 5120.
    if (total > 0 && ui->_ProgressBar->maximum() != int(total >> 10)) _IdHTTPWorkBegin(total);
    _IdHTTPWork(received);
  });
}

// At least 1, so a file under 1 KB gives the range 0..1 rather than an empty range.
void TfrmUpdate::_IdHTTPWorkBegin(qint64 size) {
  // Counted in KB, so that a large file fits the bar's range.
  ui->_ProgressBar->setRange(0, int(std::max<qint64>(1, size >> 10)));
  ui->_ProgressBar->setValue(0);
}

void TfrmUpdate::_IdHTTPWork(qint64 count) {
  // Clamped so that a count beyond the announced total cannot pass the bar's maximum.
  ui->_ProgressBar->setValue(int(std::min<qint64>(count >> 10, ui->_ProgressBar->maximum())));
}

// Checks the GET's own Content-Length, since the HEAD answer may have had none or differed, and
// stops before any body is written.
void TfrmUpdate::ProgramMetaData() {
  if (!FReply) return;
  bool known = false;
  const qint64 length = FReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  if (known && length > kMaxProgramBytes) {
    FAbortReason = QStringLiteral("更新文件超过%1MB,已放弃下载").arg(kMaxProgramBytes >> 20);
    FReply->abort();
  }
}

// The count is checked before the write, so bytes past the limit never reach the file; on false
// FAbortReason tells why and the caller aborts.
bool TfrmUpdate::TakeChunk(QNetworkReply *reply) {
  const QByteArray chunk = reply->readAll();
  FReceived += chunk.size();
  if (FReceived > kMaxProgramBytes) {
    FAbortReason = QStringLiteral("更新文件超过%1MB,已放弃下载").arg(kMaxProgramBytes >> 20);
    return false;
  }
  if (FTemp.write(chunk) != chunk.size()) {
    FAbortReason = QStringLiteral("写入临时文件%1失败(%2),主程序未被替换")
                       .arg(kTempProgram, FTemp.errorString());
    return false;
  }
  return true;
}

void TfrmUpdate::ProgramReadyRead() {
  // Once a reason is set, further data is ignored until finished arrives.
  if (FReply && FAbortReason.isEmpty() && !TakeChunk(FReply)) FReply->abort();
}

void TfrmUpdate::ProgramFinished() {
  QNetworkReply *reply = FReply;
  if (!reply) return;
  FReply = nullptr;
  // A failure in this last chunk sets FAbortReason, which the checks below report.
  if (FAbortReason.isEmpty() && reply->error() == QNetworkReply::NoError)
    TakeChunk(reply); // whatever is left in the reply
  reply->deleteLater();
  bool known = false;
  const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  QString failure;
  // Order of checks: this side's reason, then a time-out or cancel, then any other network error,
  // then a length mismatch such as Content-Length 1000 with 800 bytes received.
  if (!FAbortReason.isEmpty())
    failure = FAbortReason;
  else if (reply->error() == QNetworkReply::OperationCanceledError ||
           reply->error() == QNetworkReply::TimeoutError)
    failure = QStringLiteral("下载超时,已放弃下载");
  else if (reply->error() != QNetworkReply::NoError)
    failure =
        QStringLiteral("HTTP 网络出错或源文件不存在(") + ReplyError(reply, {}) + QLatin1Char(')');
  else if (known && length != FReceived)
    failure = QStringLiteral("下载不完整(收到%1字节,应为%2字节)").arg(FReceived).arg(length);
  // Flushing before close makes a buffered write error show here rather than being lost.
  if (failure.isEmpty() && !FTemp.flush())
    failure = QStringLiteral("写入临时文件%1失败(%2),主程序未被替换")
                  .arg(kTempProgram, FTemp.errorString());
  FTemp.close();
  if (!failure.isEmpty()) {
    QFile::remove(FTempFile);
    DownloadFailed(failure);
    return;
  }
  ui->_StringGrid->item(0, 1)->setText(QStringLiteral("下载完成,后续处理..."));
  const TInstallResult result =
      InstallProgram(FTempFile, FMainFile, FSignature, FPublicKey, FRemote, FLocal);
  // Replaced but not Ok still counts as installed; the reason is only appended to the grid's
  // status.
  if (!result.Ok && !result.Replaced) {
    DownloadFailed(result.Reason);
    return;
  }
  ui->_ProgressBar->setRange(0, 100);
  ui->_ProgressBar->setValue(100);
  ui->_StringGrid->item(0, 1)->setText(
      result.Ok ? kDone : kDone + QLatin1Char('(') + result.Reason + QLatin1Char(')'));
  SetStatus(QStringLiteral("执行在线升级完毕."), QStringLiteral("执行在线升级完毕."));
  EndWork(true);
}

void TfrmUpdate::UpToDate() {
  SetStatus(kThanks, QStringLiteral("您的计算机的Marlune定时播音软件及组件都是最新的，"
                                    "没有可升级文件．"));
  EndWork(false);
  Message(this, ui->_MsgCaption->text(), QStringLiteral("在线升级"), QMessageBox::Information);
  close();
}

void TfrmUpdate::CheckFailed(const QString &reason) {
  SetStatus(QStringLiteral("在线升级检查失败．"),
            QStringLiteral("无法检查\"Marlune定时播音软件\"的更新：") + reason +
                QStringLiteral("．请检查网络连接或稍后再试．"));
  EndWork(false);
  Message(this, ui->_MsgCaption->text(), QStringLiteral("在线升级"), QMessageBox::Warning);
  close();
}

// Unlike CheckFailed the window stays open, so the grid and status can be read before closing.
void TfrmUpdate::DownloadFailed(const QString &reason) {
  ui->_StringGrid->item(0, 1)->setText(QStringLiteral("失败-") + reason);
  SetStatus(QStringLiteral("在线升级失败,原程序保持不变."), reason);
  EndWork(false);
  Message(this, QStringLiteral("在线升级失败,原程序保持不变:\n") + reason,
          QStringLiteral("在线升级"), QMessageBox::Warning);
}

// FReplaced decides what closeEvent does.
void TfrmUpdate::EndWork(bool replaced) {
  FEnded = true;
  FReplaced = replaced;
  ui->_ProgressBar->hide();
  ui->_Cancel->setText(replaced ? kDone : kClose);
  emit WorkEnded(replaced);
}

void TfrmUpdate::_CancelClick() { close(); }

// FClosing makes the restart decision run at most once per window, also when close() is called
// again.
void TfrmUpdate::closeEvent(QCloseEvent *event) {
  AbortReply();
  if (FTemp.isOpen()) {
    FTemp.close();
    FTemp.remove();
  }
  if (!FClosing) {
    FClosing = true;
    if (FReplaced) {
      if (Message(this, QStringLiteral("在线升级完成，是否现在运行\"Marlune定时播音软件\"?"),
                  QStringLiteral("在线升级"), QMessageBox::Question,
                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        StartProgram(FMainFile, FMainPid);
    } else if (FMainPid > 0) {
      // Nothing was installed (up to date, a failure, a refusal, cancelled): the program that
      // ended for the update plays on.
      StartProgram(FMainFile, FMainPid);
    }
  }
  event->accept();
}
