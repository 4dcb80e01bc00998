#pragma once
// TStation: the program without its window. It builds and owns the broadcast engine, the
// as-run log writer, the shutdown schedule with the power-off, the network time
// synchronisation and the tips download, wires them together and starts them in order
// (Start), and the remote control page's server while its setting is on. The main window and the
// headless log are faces of it: they read its state and signals and send it commands; neither owns
// what plays.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

#include "common/pPlayEvent.h"

class TBroadcastEngine;
class TPlayLogWriter;
class TShutdownSchedule;
class TPowerOff;
class TTimeSync;
class TTipsDownloader;
class TRemoteServer;
class TSiteClient;
class TNotices;
class QTimer;
struct TSyncResult;

class TStation : public QObject {
  Q_OBJECT
public:
  explicit TStation(QObject *parent = nullptr);
  ~TStation() override;

  // Building it sets the program-wide values (title, version, program folder, tips file) and
  // wires the parts. The start-up of the day, in this order:
  //   1. (the values, above)
  //   2. the clock synchronisation at start, when switched on (parameter 102);
  //   3. the shutdown schedule (parameters 103-108);
  //   4. the speech engine and its voices;
  //   5. the as-run log writer (old rows pruned);
  //   6. central management's site client, when set (parameters 220-225);
  //   7. today's play sheet by the plan, the next item named, the play clock switched on;
  //   8. the remote control page, when switched on (parameters 210-213);
  //   9. a second later, the tips download.
  // Calling it again does nothing.
  void Start();
  bool Started() const { return FStarted; }
  // The end: the play clock stops, speech and players stop, the as-run log is written.
  // The destructor does the same.
  void Stop();

  TBroadcastEngine &Engine() const { return *FEngine; }
  TPlayLogWriter &PlayLog() const { return *FPlayLog; }
  TShutdownSchedule &ShutdownSchedule() const { return *FShutdown; }
  TTimeSync &TimeSync() const { return *FTimeSync; }
  // The failures of unattended play, for the faces' notice list.
  TNotices &Notices() const { return *FNotices; }
  // The remote control page's server (listening only while its setting is on); null after Stop.
  TRemoteServer *Remote() const { return FRemote; }
  // The site client of central management (built while parameter 220 is set); null otherwise.
  TSiteClient *Site() const { return FSite; }

  // ---- commands ----
  // Synchronises the clock with the time server of parameter 201. askNtpOff is asked when the
  // system's own synchronisation (NTP) is on; empty: it stays on and the sync fails.
  void SyncClock(const std::function<bool()> &askNtpOff, bool fromMenu);
  bool SyncingClock() const;
  // The settings were saved: the shutdown schedule is read again.
  void ReloadSettings();
  // Cancels a shutdown countdown.
  void CancelShutdown();
  // The power-off was asked of the system and has not been answered yet.
  bool PowerOffPending() const;

signals:
  // A clock synchronisation ended (fromMenu: the operator asked for it).
  void ClockSyncFinished(const TSyncResult &result, bool fromMenu);
  // The power-off was asked of the system: taken, or refused with the reason.
  void PowerOffFinished(bool ok, const QString &error);
  // The tips download ended (ok: the tips file was replaced).
  void TipsFinished(bool ok);
  // Start() is done: today is loaded and the play clock runs.
  void StartedDay();
  // The remote control page was switched on or off, or could not listen: what the faces say.
  void RemoteStateChanged(bool listening, const QString &text);
  // A remote command or login, as the as-run log stores it.
  void RemoteEvent(const TPlayEvent &event);
  // Found at start and said by every face while the day plays on: a database that takes no
  // write (read-only, locked, full) or no valid password stored (the guards are open).
  void StartNotice(const QString &text);
  // Central management: the office's announcement spoken or a message refused (as the as-run
  // log stores it), and the broker connection's state in words.
  void SiteEvent(const TPlayEvent &event);
  void SiteStateChanged(bool connected, const QString &text);

private:
  void StartTipsDownload();
  void ClockSynced(const TSyncResult &result);
  // Reads parameters 210-213 and the password: starts, restarts or stops the page's server.
  void ApplyRemoteSettings();
  // Reads parameters 220-225: builds, rebuilds or removes the site client.
  void ApplySiteSettings();

  TBroadcastEngine *FEngine = nullptr;
  TPlayLogWriter *FPlayLog = nullptr;
  TShutdownSchedule *FShutdown = nullptr;
  TPowerOff *FPowerOff = nullptr;
  TTimeSync *FTimeSync = nullptr;
  TTipsDownloader *FTips = nullptr;
  QTimer *FTipsTimer = nullptr;
  TRemoteServer *FRemote = nullptr;
  TNotices *FNotices = nullptr;
  QTimer *FRemoteTimer = nullptr; // the settings' changes of one save applied together
  QString FRemoteApplied;         // the settings the server listens with (empty: off)
  TSiteClient *FSite = nullptr;
  QTimer *FSiteTimer = nullptr; // the settings' changes of one save applied together
  bool FStarted = false;
  bool FStopped = false;
  bool FSyncFromMenu = false;
};
