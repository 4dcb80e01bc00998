#pragma once
// TfrmFormMList: the song list editor. Tag 0 while a new song list is edited (until its first
// save), else the song list's id. Audio files and folders dropped on it are added as if
// chosen in the dialog. The entries are a model (editors/pSongListModel) shown by a tree view,
// so a list of many thousand files opens with one reset. A song list that came from the
// office (central management) is shown read-only: it can be viewed and its files' folders
// opened, but nothing is added, removed, moved or saved.
#include <QDialog>
#include <QList>
#include <memory>

namespace Ui {
class TfrmFormMList;
}

class TSongListModel;

class TfrmFormMList : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFormMList(QWidget *parent = nullptr);
  ~TfrmFormMList() override;
  // Caption, name and tag; an existing song list's entries are loaded (RefreshData).
  void Prepare(const QString &caption, const QString &name, int id);
  // Something was changed since the editor was opened (the song list window then reloads).
  bool Edited() const { return FEdited; }
  bool Unsaved() const { return FUnsaved; }
  // The song list came from the office: shown, never changed here.
  bool ReadOnly() const { return FReadOnly; }
  // The entries are being read (off this thread); nothing can be changed meanwhile.
  bool Loading() const { return FLoading; }
  TSongListModel *Model() const { return FModel; }

  void FormShow();
  void RefreshData(int id);
  void _GroupAdminClick();
  void RzToolButton3Click(); // remove songs
  void RzToolButton1Click(); // save
  void RzToolButton2Click(); // close
  void N1Click();            // select all
  void O1Click();            // open the file's folder
  void MoveSelected(int step);
  void AddFiles(const QStringList &files);

signals:
  // The entries read for Prepare are shown.
  void Loaded();

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void reject() override;
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dropEvent(QDropEvent *e) override;

private:
  bool Save();
  void Changed();
  void ShowCount();
  // The rows selected in the list, in list order.
  QList<int> SelectedRows() const;
  // Refuses a change to an office song list (says so); true when the list may be changed.
  bool MayChange();
  void ApplyReadOnly();

  std::unique_ptr<Ui::TfrmFormMList> ui;
  TSongListModel *FModel = nullptr;
  QList<int> FRemoved;
  bool FEdited = false, FUnsaved = false, FReordered = false, FReadOnly = false;
  bool FLoading = false;
  quint64 FLoadSeq = 0; // counts reads: a late one for another list is dropped
};
