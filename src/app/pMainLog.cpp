// TfrmMain: the as-run log. The station owns the writer of _PlayLog; the window opens
// "播放日志" on it and writes the last batch on exit.
#include "app/pMain.h"
#include "data/pPlayLog.h"
#include "editors/pFormPlayLog.h"
#include "station/pStation.h"

void TfrmMain::PlayLogClick() {
  if (!FPlayLogWindow) {
    FPlayLogWindow = new TfrmPlayLog(&FStation->PlayLog(), this);
    FPlayLogWindow->setObjectName(QStringLiteral("frmPlayLog"));
  }
  FPlayLogWindow->show();
  FPlayLogWindow->raise();
  FPlayLogWindow->activateWindow();
}

// Asked of the writer's thread, never waited for here: the station writes what is still
// queued when it stops.
void TfrmMain::FlushPlayLog() { (void)FStation->PlayLog().RequestFlush(); }
