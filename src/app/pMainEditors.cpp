// The main window's commands that open the editing windows: play sheets, plans and song
// lists. Each asks for the password first and shows its window modally; the broadcast goes
// on meanwhile, and each save reaches the engine by the schedule repository's change signal.
#include "app/pMain.h"
#include "editors/pEditorsData.h"
#include "editors/pFormList.h"
#include "editors/pFormPlan.h"
#include "editors/pSelectList.h"
#include "services/pPassword.h"
#include "voice/pShowContent.h"

namespace {
// The window of the given class and name, made on first use as a child of the main window
// and kept for the rest of the run.
template <class T> T *Window(QWidget *owner, const QString &name) {
  T *w = owner->findChild<T *>(name, Qt::FindDirectChildrenOnly);
  if (!w) {
    w = new T(owner);
    w->setObjectName(name);
  }
  return w;
}

// The editors open announcement texts in the voice layer's text editor.
void InstallVoiceTextEditor() {
  if (Editors::VoiceTextEditorHook()) return;
  Editors::VoiceTextEditorHook() = [](QWidget *parent, const QString &path) {
    TfrmShowContent &editor = TfrmShowContent::Instance(parent);
    if (editor.OpenFile(path)) editor.Execute();
  };
}
} // namespace

void TfrmMain::EditPlaySheetsClick() {
  if (!checkPassword(this)) return;
  InstallVoiceTextEditor();
  Window<TfrmFormList>(this, QStringLiteral("frmFormList"))->exec();
}

void TfrmMain::EditPlansClick() {
  if (!checkPassword(this)) return;
  Window<TfrmFormPlan>(this, QStringLiteral("frmFormPlan"))->exec();
}

void TfrmMain::EditSongListsClick() {
  if (!checkPassword(this)) return;
  TfrmSelectList *w = Window<TfrmSelectList>(this, QStringLiteral("frmSelectList"));
  w->Prepare(1, QStringLiteral("歌曲列表管理"));
  w->exec();
}
