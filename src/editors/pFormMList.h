#pragma once
// TfrmFormMList: the song list editor. Tag 0 while a new song list is edited (until its first
// save), else the song list's id. Audio files and folders dropped on it are added as if
// chosen in the dialog.
#include <QDialog>
#include <QList>
#include <memory>

namespace Ui {
class TfrmFormMList;
}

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

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void reject() override;
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dropEvent(QDropEvent *e) override;

private:
  bool Save();
  void Changed();
  void Renumber();
  void ShowCount();

  std::unique_ptr<Ui::TfrmFormMList> ui;
  QList<int> FRemoved;
  bool FEdited = false, FUnsaved = false, FReordered = false;
};
