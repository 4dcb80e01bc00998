#include "station/pStation.h"

#include "common/pErrorText.h"
#include "common/pLog.h"
#include "common/pPublic.h"
#include "common/pVersion.h"
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "data/pSchedule.h"
#include "data/pSettings.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pStateText.h"
#include "platform/pClock.h"
#include "platform/pPower.h"
#include "remote/pRemoteServer.h"
#include "services/pDaytime.h"
#include "services/pPassword.h"
#include "services/pShutdown.h"
#include "services/pTimeSync.h"
#include "services/pTips.h"
#include "sites/pSiteClient.h"
#include "station/pNotices.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimer>

namespace {
// The tips are fetched a moment after the day has started.
constexpr int kTipsDelayMs = 1000;
} // namespace

TStation::TStation(QObject *parent) : QObject(parent) {
  setObjectName(QStringLiteral("TStation"));
  qRegisterMetaType<TPlayEvent>();
  // The program-wide values.
  DateTimeSettings = TDateTimeSettings();
  AppTitle = kAppTitle;
  AppVersion = GetVersionText();
  // The folders were set by the data module (common/pAppFolders.h).
  if (AppPath.isEmpty())
    AppPath = IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
  if (SharePath.isEmpty()) SharePath = AppPath;
  // The downloaded tips: beside a portable program, in the data folder of an installed one.
  TipsFileName = (InstalledCopy ? DataPath : AppPath) + QStringLiteral("QZTIPS.txt");

  FEngine = new TBroadcastEngine(this);
  FPlayLog = new TPlayLogWriter(this);
  FPlayLog->setObjectName(QStringLiteral("PlayLogWriter"));
  FPlayLog->SetNow([] { return Clock::now().toMSecsSinceEpoch(); });
  FShutdown = new TShutdownSchedule(this);
  FShutdown->setObjectName(QStringLiteral("ShutdownSchedule"));
  FPowerOff = new TPowerOff(this);
  FTimeSync = new TTimeSync(this);
  FTips = new TTipsDownloader(this);
  FTipsTimer = new QTimer(this);
  FTipsTimer->setObjectName(QStringLiteral("_TimerEncoder"));
  FTipsTimer->setSingleShot(true);
  FTipsTimer->setInterval(kTipsDelayMs);

  // The engine reports on this thread: each event is queued at once and written a moment
  // after the sound has started.
  connect(FEngine, &TBroadcastEngine::PlayEvent, FPlayLog, &TPlayLogWriter::Add);
  // What fails during unattended play waits for nobody: it becomes a notice (the faces show
  // the list and its count), besides its row in the as-run log.
  FNotices = new TNotices(this);
  FNotices->setObjectName(QStringLiteral("Notices"));
  connect(FEngine, &TBroadcastEngine::PlayError, FNotices,
          [n = FNotices](const QString &path, const QString &error) {
            n->Add(QStringLiteral("无法播放文件 %1: %2").arg(path, ErrorText::Short(error)), error);
          });
  connect(
      FEngine, &TBroadcastEngine::VoiceUnavailable, FNotices, [n = FNotices](const QString &error) {
        n->Add(QStringLiteral("语音库无法使用,语音播报只播放提示音: ") + ErrorText::Short(error),
               error);
      });
  connect(FEngine, &TBroadcastEngine::VoiceError, FNotices, [n = FNotices](const QString &error) {
    n->Add(QStringLiteral("语音播报失败: ") + ErrorText::Short(error), error);
  });
  connect(FEngine, &TBroadcastEngine::PlayEvent, FNotices, [n = FNotices](const TPlayEvent &e) {
    if (e.Kind == TPlayEventKind::Error && e.Reason == TPlayEventReason::OutputLost) {
      const QString lost = ErrorText::Sentence(ErrorText::TKind::OutputUnavailable);
      const QString why = ErrorText::Short(e.Detail);
      const bool same = why.isEmpty() || why == lost ||
                        ErrorText::Classify(e.Detail) == ErrorText::TKind::OutputUnavailable;
      n->Add(same ? lost : lost + QStringLiteral(": ") + why, e.Detail);
    } else if (e.Kind == TPlayEventKind::Recover) {
      n->Add(QStringLiteral("声音输出设备已恢复"));
    } else if (e.Kind == TPlayEventKind::Skip && (e.Reason == TPlayEventReason::FileMissing ||
                                                  e.Reason == TPlayEventReason::TimeMalformed ||
                                                  e.Reason == TPlayEventReason::LatePastBound)) {
      // An item that did not sound for a fault of its own (a file that is not there, a time
      // that is not a time, a start missed): the operator finds it in the list too. A file
      // that is there but cannot be played is said once by PlayError above.
      n->Add(QStringLiteral("%1 未播放: %2").arg(e.ItemName, PlayEventReasonText(e.Reason)),
             e.Detail);
    }
  });
  // A saved schedule edit reloads today's list at once, whichever window is still open (and,
  // later, from any face): the item in progress keeps sounding.
  connect(&Schedule(), &TScheduleRepository::Changed, FEngine, [e = FEngine](TScheduleChange kind) {
    if (kind == TScheduleChange::Plan || kind == TScheduleChange::NoPlayDates)
      e->RefreshAfterPlan();
    else
      e->RefreshAfterPlaySheets();
  });
  // The shutdown schedule runs on the play clock.
  connect(FEngine, &TBroadcastEngine::Ticked, FShutdown, &TShutdownSchedule::ClockAt);
  connect(FEngine, &TBroadcastEngine::DayEnded, FShutdown,
          [this] { FShutdown->DayEnded(Clock::now()); });
  connect(FShutdown, &TShutdownSchedule::PowerOffDue, FPowerOff, &TPowerOff::Request);
  connect(FPowerOff, &TPowerOff::Finished, this, [this](bool ok, const QString &error) {
    // Refused (no right, an inhibitor, no logind): the schedule stays off until the settings
    // are saved again.
    if (!ok) FShutdown->PowerOffRefused();
    emit PowerOffFinished(ok, error);
  });
  connect(FTimeSync, &TTimeSync::Finished, this, &TStation::ClockSynced);
  // Saved settings take effect at once: the schedule is read again and checked from the next
  // second (also after a refused power-off had stopped it).
  connect(&Settings(), &TSettings::ShutdownScheduleChanged, this, &TStation::ReloadSettings);
  connect(FTipsTimer, &QTimer::timeout, this, &TStation::StartTipsDownload);

  // The remote control page: its commands are written in the as-run log like the engine's
  // events; a changed password ends its sessions; its settings take effect when saved.
  FRemote = new TRemoteServer(*FEngine, AppPath + QStringLiteral("Data/Data.db"), this);
  FRemote->setObjectName(QStringLiteral("RemoteServer"));
  connect(FRemote, &TRemoteServer::PlayEvent, FPlayLog, &TPlayLogWriter::Add);
  connect(FRemote, &TRemoteServer::PlayEvent, this, &TStation::RemoteEvent);
  FRemote->SetPlayLog(FPlayLog);
  FRemoteTimer = new QTimer(this);
  FRemoteTimer->setSingleShot(true);
  FRemoteTimer->setInterval(0);
  connect(FRemoteTimer, &QTimer::timeout, this, &TStation::ApplyRemoteSettings);
  connect(&Settings(), &TSettings::RemoteChanged, this, [this] {
    if (FStarted) FRemoteTimer->start();
  });
  connect(&Settings(), &TSettings::Changed, this, [this](int code) {
    if (code != TSettings::kPassword || !FRemote) return;
    FRemote->EndSessions();
    if (FStarted) FRemoteTimer->start(); // no password any more: the page stops
  });
  connect(FTips, &TTipsDownloader::Finished, this, &TStation::TipsFinished);

  // Central management: the site client follows its settings when they are saved.
  FSiteTimer = new QTimer(this);
  FSiteTimer->setSingleShot(true);
  FSiteTimer->setInterval(0);
  connect(FSiteTimer, &QTimer::timeout, this, &TStation::ApplySiteSettings);
  connect(&Settings(), &TSettings::SiteChanged, this, [this] {
    if (FStarted) FSiteTimer->start();
  });
}

TStation::~TStation() { Stop(); }

void TStation::Start() {
  if (FStarted) return;
  FStarted = true;
  for (const QString &notice :
       {ADOMain().WriteProblem(), PasswordStateNotice(StoredPasswordState())})
    if (!notice.isEmpty()) {
      EngineLog(QStringLiteral("start: ") + notice);
      emit StartNotice(notice);
    }
  if (Settings().TimeSync()) SyncClock({}, false); // nothing is asked at start
  FShutdown->Load();
  FEngine->InitVoice();
  FPlayLog->Start();
  // The site client first, so that the office gets the day's rows from the first one.
  ApplySiteSettings();
  FEngine->Start();
  ApplyRemoteSettings();
  FTipsTimer->start();
  EngineLog(QStringLiteral("station started"));
  emit StartedDay();
}

void TStation::Stop() {
  if (FStopped) return;
  FStopped = true;
  FTipsTimer->stop();
  FRemoteTimer->stop();
  FSiteTimer->stop();
  // The site client ends first (its last status says so), then the page: they command the
  // engine and speak.
  delete FSite;
  FSite = nullptr;
  delete FRemote;
  FRemote = nullptr;
  // The engine ends first (its speech, workers and players stop) and reports nothing more
  // after the item in progress is recorded ended by the exit.
  FEngine->ProgramEnding();
  QObject::disconnect(FEngine, nullptr, nullptr, nullptr);
  delete FEngine;
  FEngine = nullptr;
  FPlayLog->Flush();
}

void TStation::SyncClock(const std::function<bool()> &askNtpOff, bool fromMenu) {
  if (FTimeSync->Running()) return;
  FSyncFromMenu = fromMenu;
  FTimeSync->Start(Daytime::ServerSetting(), askNtpOff);
}

bool TStation::SyncingClock() const { return FTimeSync->Running(); }

void TStation::ClockSynced(const TSyncResult &result) {
  // The clock was set: the play clock reads it again and handles the step like any other.
  if (result.Ok() && FEngine) FEngine->ClockChanged();
  emit ClockSyncFinished(result, FSyncFromMenu);
}

void TStation::ReloadSettings() { FShutdown->Load(); }

void TStation::CancelShutdown() { FShutdown->Cancel(); }

bool TStation::PowerOffPending() const { return FPowerOff->Pending(); }

void TStation::StartTipsDownload() { FTips->Start(); }

void TStation::ApplyRemoteSettings() {
  if (!FRemote) return;
  const TSettings &settings = Settings();
  QString password;
  const bool on = settings.RemoteEnabled() && ReadStoredPassword(&password) && !password.isEmpty();
  TRemoteConfig config;
  (void)TSettings::SplitListen(settings.RemoteListen(), &config.Address, &config.Port);
  config.Certificate = settings.RemoteCertificate();
  config.Key = settings.RemoteKey();
  const QString wanted =
      on ? QStringList{config.Address, QString::number(config.Port), config.Certificate, config.Key}
               .join(QLatin1Char('\n'))
         : QString();
  if (wanted == FRemoteApplied && (wanted.isEmpty() || FRemote->Listening())) return;
  FRemoteApplied = wanted;
  if (!on) {
    const bool was = FRemote->Listening();
    FRemote->Stop();
    if (was) emit RemoteStateChanged(false, QStringLiteral("远程控制已关闭"));
    return;
  }
  QString error;
  if (!FRemote->Start(config, &error)) {
    EngineLog(QStringLiteral("remote control: ") + error);
    emit RemoteStateChanged(false, QStringLiteral("远程控制无法启动: ") + error);
    return;
  }
  const QString url = (FRemote->Secure() ? QStringLiteral("https://") : QStringLiteral("http://")) +
                      (config.Address.contains(QLatin1Char(':'))
                           ? QLatin1Char('[') + config.Address + QLatin1Char(']')
                           : config.Address) +
                      QLatin1Char(':') + QString::number(FRemote->Port());
  emit RemoteStateChanged(true, QStringLiteral("远程控制已启动: ") + url);
}

void TStation::ApplySiteSettings() {
  if (FStopped) return;
  delete FSite;
  FSite = nullptr;
  QString error;
  const std::optional<TSiteConfig> config =
      TSiteClient::FromSettings(DataPath + QStringLiteral("Sites.db"), &error);
  if (!config) {
    if (!error.isEmpty()) {
      EngineLog(QStringLiteral("central management: ") + error);
      emit SiteStateChanged(false, QStringLiteral("集中管理无法启动: ") + error);
    }
    return;
  }
  FSite = new TSiteClient(*config, this);
  TBroadcastEngine *engine = FEngine;
  FSite->SetStatusSource([engine] {
    QJsonObject status;
    status.insert(QStringLiteral("state"), StateText::Status(engine->Status()));
    status.insert(QStringLiteral("item"), engine->NowPlaying().Shown
                                              ? StateText::NowPlaying(engine->NowPlaying())
                                              : QString());
    status.insert(QStringLiteral("output"),
                  engine->OutputLost() ? QStringLiteral("声音输出不可用") : QStringLiteral("正常"));
    return status;
  });
  // Every as-run row goes to the office too; what the client itself reports (an office
  // announcement, a refused message) is written here and sent as well.
  connect(FEngine, &TBroadcastEngine::PlayEvent, FSite, &TSiteClient::AddPlayEvent);
  connect(FRemote, &TRemoteServer::PlayEvent, FSite, &TSiteClient::AddPlayEvent);
  connect(FSite, &TSiteClient::PlayEvent, FPlayLog, &TPlayLogWriter::Add);
  connect(FSite, &TSiteClient::PlayEvent, FSite, &TSiteClient::AddPlayEvent);
  connect(FSite, &TSiteClient::PlayEvent, this, &TStation::SiteEvent);
  connect(FSite, &TSiteClient::ConnectionChanged, this, &TStation::SiteStateChanged);
  for (auto signal : {&TBroadcastEngine::StatusChanged, &TBroadcastEngine::ControlsChanged})
    connect(FEngine, signal, FSite, &TSiteClient::StatusChanged);
  connect(FEngine, &TBroadcastEngine::NowPlayingChanged, FSite, &TSiteClient::StatusChanged);
  if (!FSite->Start(&error)) {
    EngineLog(QStringLiteral("central management: ") + error);
    emit SiteStateChanged(false, QStringLiteral("集中管理无法启动: ") + error);
    delete FSite;
    FSite = nullptr;
  }
}
