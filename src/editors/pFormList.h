#pragma once
// TfrmFormList: the play sheet contents window ("播放清单设定"): the operator picks a play
// sheet and adds, changes, deletes and copies its items. When it closes, the caller reloads
// today's play sheet.
#include "editors/pEditorsData.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmFormList;
}
class QAction;
class TfrmGroupAdmin;
class TfrmListEdit;
class TfrmMoveToGroup;

class TfrmFormList : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFormList(QWidget *parent = nullptr);
  ~TfrmFormList() override;

  // The windows it opens, made on first use.
  TfrmListEdit &ItemEditor();
  TfrmGroupAdmin &GroupAdmin();
  TfrmMoveToGroup &MoveToGroup();
  // The selected play sheet's id, 0 when none.
  int SelectedSheet() const;

  void FormShow();
  void GetGroupList();
  void RefreshData();
  void RzToolButton6Click(); // add
  void RzToolButton2Click(); // change
  void RzToolButton7Click(); // delete
  void RzToolButton1Click(); // delete all
  void RzToolButton5Click(); // refresh
  void RzToolButton3Click(); // copy to
  void RzToolButton4Click(); // close
  void S1Click();
  void V1Click();
  void T1Click();
  void _GroupAdminClick();
  void _GrouplistChange();
  void _RzListViewSelectItem();
  void _RzListViewClick();

protected:
  void showEvent(QShowEvent *e) override;

private:
  void SetColor();
  std::unique_ptr<Ui::TfrmFormList> ui;
  QAction *V1 = nullptr;
  TfrmListEdit *FEditor = nullptr;
  TfrmGroupAdmin *FGroupAdmin = nullptr;
  TfrmMoveToGroup *FMoveTo = nullptr;
};
