#pragma once
// TfrmListEdit: the editor of one schedule item of a play sheet and its voice settings. Tag 0
// while a new item is edited, else the item's id. A successful save closes it with Accepted.
// It can audition the chosen audio file on a player of its own, apart from the broadcast.
#include "editors/pEditorsData.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TfrmListEdit;
}
class IMediaPlayer;
class TfrmSelectList;

class TfrmListEdit : public QDialog {
  Q_OBJECT
public:
  explicit TfrmListEdit(QWidget *parent = nullptr);
  ~TfrmListEdit() override;

  // The play sheet the item is saved into, asked at the moment of saving.
  std::function<int()> CurrentSheet;
  // The song list window it opens, made on first use.
  TfrmSelectList &SongListWindow();

  // Opening steps for a new item and for an existing one (row as the contents window shows
  // it, with the duration text of its row).
  void OpenNew();
  void OpenExisting(const TScheduleItem &row, const QString &durationText);
  bool Modified() const { return FModified; }

  // Handlers.
  void FormShow();
  void RzToolButton1Click(); // save; true when saved
  void RzToolButton2Click(); // close
  void _GroupAdminClick();
  void _MusicAdminClick();
  // A new announcement text file: named in a save dialog, created empty (UTF-8), chosen as
  // the item's text and opened in the text editor. An existing file is chosen, never emptied.
  void _NewTextClick();
  void _typeChange();
  void _PlayStopClick();
  void _chkBGClick();
  void _SelectClick();
  void settimelength();
  void GetPlayModeList(int type);
  // Audition of the chosen file (single-file items) on the editor's own player.
  void AuditionPlay();
  void AuditionStop();
  bool Auditioning() const;
  // The value as if chosen in the dialog (a dropped file or folder).
  bool TakeDroppedPaths(const QStringList &paths);

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void reject() override;
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dropEvent(QDropEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  bool Save();
  void SetValue(const QString &value);
  void SetModified() { FModified = true; }
  void SelectVoice(int v);

  std::unique_ptr<Ui::TfrmListEdit> ui;
  TfrmSelectList *FSelectList = nullptr;
  std::unique_ptr<IMediaPlayer> FPlayer;
  bool FModified = false;
  int FPendingVoice = -1;
};
