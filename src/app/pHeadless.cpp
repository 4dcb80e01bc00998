/*
 * Runs the station without any window. It parses the command line, takes the one-copy lock, opens
 * the database, optionally stores the --join settings, installs the signal handler and runs the
 * event loop. THeadlessLog subscribes to the signals of the engine, the shutdown schedule and the
 * station, and turns each one into a single timestamped line, skipping repeats of the same status
 * or caption. Each failure before the loop is written to standard error and returns exit code 1.
 * The station is destroyed inside its own scope before the database is closed.
 */
#include "app/pHeadless.h"
#include "engine/pStateText.h"

#include "common/pAppFolders.h"
#include "common/pChineseLocale.h"
#include "common/pPlayEvent.h"
#include "common/pPublic.h"
#include "common/pVersion.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pQuitSignal.h"
#include "platform/pSingleInstance.h"
#include "services/pShutdown.h"
#include "services/pTimeSync.h"
#include "sites/pSiteSetup.h"
#include "station/pStation.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

namespace {
// Flushes after every line so output is not held in a buffer when standard error goes to a file or
// a pipe.
void WriteErr(const QString &text) {
  const QByteArray bytes = text.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

// Builds the text from the parts present: the kind, then " [name]", the reason, the what-text and
// " (detail)". An empty part or a None reason adds nothing.
QString EventText(const TPlayEvent &e) {
  QString text = PlayEventKindText(e.Kind);
  if (!e.ItemName.isEmpty()) text += QStringLiteral(" [") + e.ItemName + QLatin1Char(']');
  if (e.Reason != TPlayEventReason::None) text += QLatin1Char(' ') + PlayEventReasonText(e.Reason);
  if (!e.What.isEmpty()) text += QStringLiteral(" ") + e.What;
  if (!e.Detail.isEmpty()) text += QStringLiteral(" (") + e.Detail + QLatin1Char(')');
  return text;
}

} // namespace

THeadlessLog::THeadlessLog(TStation &station, TSink sink, QObject *parent)
    : QObject(parent), FStation(station), FSink(std::move(sink)) {
  TBroadcastEngine *e = &station.Engine();
  connect(e, &TBroadcastEngine::ScheduleChanged, this, [this, e] {
    Line(StateText::TodaySheet(e->SheetId(), e->SheetName(), e->SheetSpecial()) +
         QStringLiteral(" 共 ") + QString::number(e->Items().size()) + QStringLiteral(" 项"));
  });
  connect(e, &TBroadcastEngine::StatusChanged, this, [this, e] {
    const QString status = StateText::Status(e->Status());
    // Status signals may repeat the same text; only a changed text is written.
    if (status == FLastStatus) return;
    FLastStatus = status;
    Line(QStringLiteral("状态: ") + status);
  });
  connect(e, &TBroadcastEngine::PlayCaptionChanged, this, [this](const TPlayCaption &state) {
    const QString caption = StateText::PlayCaption(state);
    // The same applies to captions, and an empty caption is skipped too, so clearing the caption
    // writes no line.
    if (caption == FLastCaption || caption.isEmpty()) return;
    FLastCaption = caption;
    Line(caption);
  });
  connect(e, &TBroadcastEngine::TrackStarted, this,
          [this](const QString &path) { Line(QStringLiteral("播放: ") + path); });
  connect(e, &TBroadcastEngine::PlayEvent, this,
          [this](const TPlayEvent &ev) { Line(QStringLiteral("日志: ") + EventText(ev)); });
  connect(e, &TBroadcastEngine::PlayError, this, [this](const QString &path, const QString &error) {
    Line(QStringLiteral("错误: ") + StateText::PlayErrorMessage(path, error));
  });
  connect(e, &TBroadcastEngine::VoiceUnavailable, this, [this](const QString &error) {
    Line(QStringLiteral("错误: ") + StateText::VoiceUnavailableMessage(error));
  });
  connect(e, &TBroadcastEngine::VoiceError, this, [this](const QString &error) {
    Line(QStringLiteral("错误: ") + StateText::VoiceErrorMessage(error));
  });

  TShutdownSchedule *s = &station.ShutdownSchedule();
  connect(s, &TShutdownSchedule::NextChanged, this, [this](const QTime &next) {
    if (next.isValid())
      Line(QStringLiteral("下一个关机计划:") + next.toString(QStringLiteral("HH:mm:ss")));
  });
  connect(s, &TShutdownSchedule::CountdownStarted, this,
          [this] { Line(QStringLiteral("正在启用定时关机...")); });
  connect(s, &TShutdownSchedule::CountdownTick, this, [this](int left) {
    // Only every tenth second and each of the last five are written: counting from 30 this gives
    // 30, 20, 10, then 5 down to 1, and 0 if the schedule reports it.
    if (left % 10 == 0 || left <= 5)
      Line(QStringLiteral("离关机时间还有: ") + QString::number(left) + QStringLiteral("秒"));
  });
  connect(s, &TShutdownSchedule::CountdownCancelled, this,
          [this] { Line(QStringLiteral("已取消关机")); });
  connect(s, &TShutdownSchedule::Missed, this, [this](const QTime &time) {
    Line(QStringLiteral("错过关机时间 ") + time.toString(QStringLiteral("HH:mm:ss")) +
         QStringLiteral(",不再关机"));
  });
  connect(&station, &TStation::PowerOffFinished, this, [this](bool ok, const QString &error) {
    Line(ok ? QStringLiteral("系统即将关机.") : QStringLiteral("关机失败: ") + error);
  });
  connect(&station, &TStation::StartNotice, this, [this](const QString &text) { Line(text); });
  connect(&station, &TStation::RemoteStateChanged, this,
          [this](bool, const QString &text) { Line(text); });
  connect(&station, &TStation::RemoteEvent, this,
          [this](const TPlayEvent &ev) { Line(QStringLiteral("日志: ") + EventText(ev)); });
  connect(&station, &TStation::SiteStateChanged, this,
          [this](bool, const QString &text) { Line(text); });
  connect(&station, &TStation::SiteEvent, this,
          [this](const TPlayEvent &ev) { Line(QStringLiteral("日志: ") + EventText(ev)); });
  connect(&station, &TStation::ClockSyncFinished, this, [this](const TSyncResult &r, bool) {
    Line(r.Ok() ? QStringLiteral("完成网络时间同步.时间:") + r.TimeText() : r.FailureMessage());
  });
}

void THeadlessLog::Line(const QString &text) {
  // simplified() folds newlines and runs of spaces into single spaces, so each event stays on one
  // line after the timestamp.
  const QString line =
      Clock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text.simplified();
  if (FSink)
    FSink(line);
  else
    WriteErr(line);
}

TCommandLine ParseCommandLine(int argc, char **argv) {
  TCommandLine c;
  for (int i = 1; i < argc; ++i) {
    // --import and --join take the next argument only if it does not start with '-'. Otherwise
    // they fall to the last branch and become the Error, as a bare "--import=" (size 9) does. Only
    // the first unknown option is kept.
    const QString a = QString::fromLocal8Bit(argv[i]);
    if (a == QLatin1String("--headless"))
      c.Headless = true;
    else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
      c.Help = true;
    else if (a == QLatin1String("--version") || a == QLatin1String("-v"))
      c.Version = true;
    else if (a == QLatin1String("--import") && i + 1 < argc && argv[i + 1][0] != '-')
      c.Import = QString::fromLocal8Bit(argv[++i]);
    else if (a.startsWith(QLatin1String("--import=")) && a.size() > 9)
      c.Import = a.mid(9);
    else if (a == QLatin1String("--join") && i + 1 < argc && argv[i + 1][0] != '-')
      c.Join = QString::fromLocal8Bit(argv[++i]);
    else if (a.startsWith(QLatin1Char('-')) && c.Error.isEmpty())
      c.Error = a;
    // Other arguments (the platform's own, such as -platform) are left to Qt.
  }
  return c;
}

QString CommandLineHelp() {
  return QStringLiteral(
      "用法: Sonavel [选项]\n"
      "定时播放音乐、歌曲列表、文件夹和语音播报。\n\n"
      "  --headless     不打开窗口运行(无需显示器,可作为服务运行),\n"
      "                 状态写到标准错误输出; SIGTERM 或 SIGINT 结束\n"
      "  --import 文件  首次启动时复制(不移动)已有的数据库 Data.db\n"
      "                 到数据目录 ~/.local/share/sonavel/\n"
      "  --join 文件    (与 --headless 一起) 先保存文件中的集中管理设置\n"
      "                 (broker=、site=、groups=、office_key=、user=、password=)\n"
      "  -h, --help     显示本帮助\n"
      "  -v, --version  显示版本\n");
}

QString InstanceLockName(const QString &programDir) {
  // The title and the database file: one copy per database, a window or a headless one.
  return kAppTitle + QLatin1Char('|') + ResolveAppFolders(programDir).Database();
}

int RunHeadless(int argc, char **argv, const QString &importFrom, const QString &join) {
  ChineseLocale::PrepareBeforeApplication();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Sonavel"));
  ChineseLocale::Install(app);
  // A Qt SQL driver put into the program folder is found too.
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());

  // The lock name comes from the database path, so a windowed copy on the same database also
  // blocks this one.
  TSingleInstance instance(InstanceLockName(QCoreApplication::applicationDirPath()));
  if (!instance.TryLock()) {
    WriteErr(kAppTitle + QStringLiteral(" 已在运行中."));
    return 1;
  }
  if (!instance.Problem().isEmpty()) WriteErr(instance.Problem());
  // The result tests false on any failure, and its Message is written.
  const TDataModuleResult opened = ADOMain().DataModuleCreate({}, importFrom);
  if (!opened) {
    WriteErr(QStringLiteral("无法打开数据库: ") + opened.Message);
    return 1;
  }
  if (!join.isEmpty()) {
    QString error;
    // The --join settings are stored after the database opens and before the station is created.
    if (!ApplySiteSetup(join, &error)) {
      WriteErr(QStringLiteral("集中管理设置未保存: ") + error);
      return 1;
    }
    WriteErr(QStringLiteral("集中管理设置已保存."));
  }

  // SIGTERM and SIGINT end the loop below.
  TQuitOnSignal quitOnSignal;
  // The loop is meant to end on SIGTERM or SIGINT, so without the handler the run stops here with
  // exit code 1.
  if (!quitOnSignal.Installed()) {
    WriteErr(QStringLiteral("无法安装信号处理"));
    return 1;
  }

  int rc = 0;
  {
    TStation station;
    THeadlessLog log(station);
    log.Line(kAppTitle + QStringLiteral(" V") + AppVersion + QStringLiteral(" 无窗口运行, 数据: ") +
             DataPath + QStringLiteral("Data.db"));
    // The station is started only after the log is connected, so its first schedule and status
    // lines are written.
    station.Start();
    rc = QCoreApplication::exec();
    log.Line(QStringLiteral("正在退出..."));
    // Stop runs after the loop returns, with the log still connected, so the station's last events
    // are still written.
    station.Stop();
    log.Line(QStringLiteral("已退出."));
  }
  ADOMain().Close();
  return rc;
}
