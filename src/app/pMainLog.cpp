// TfrmMain: the as-run log. The main window owns the writer of _PlayLog, hands it the
// engine's PlayEvent signals, opens the window "播放日志" and writes the last batch on exit.
#include "app/pMain.h"
#include "data/pPlayLog.h"
#include "editors/pFormPlayLog.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"

void TfrmMain::SetupPlayLog() {
  qRegisterMetaType<TPlayEvent>();
  FPlayLog = new TPlayLogWriter(this);
  FPlayLog->setObjectName(QStringLiteral("PlayLogWriter"));
  FPlayLog->SetNow([] { return Clock::now().toMSecsSinceEpoch(); });
  FPlayLog->Start();
  // The engine reports on this thread: each event is queued at once and written a moment
  // after the sound has started.
  connect(FEngine, &TBroadcastEngine::PlayEvent, FPlayLog, &TPlayLogWriter::Add);
}

void TfrmMain::PlayLog1Click() {
  if (!FPlayLogWindow) {
    FPlayLogWindow = new TfrmPlayLog(FPlayLog, this);
    FPlayLogWindow->setObjectName(QStringLiteral("frmPlayLog"));
  }
  FPlayLogWindow->show();
  FPlayLogWindow->raise();
  FPlayLogWindow->activateWindow();
}

void TfrmMain::FlushPlayLog() {
  if (FPlayLog) FPlayLog->Flush();
}
