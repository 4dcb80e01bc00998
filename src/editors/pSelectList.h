#pragma once
// TfrmSelectList: the song list window. Tag 0: choosing a song list for an item (the choice
// panel is shown, ChosenName is the result); tag 1: managing the song lists.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmSelectList;
}
class TfrmFormMList;

class TfrmSelectList : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSelectList(QWidget *parent = nullptr);
  ~TfrmSelectList() override;
  // Mode (0 choosing, 1 managing) and caption; the list has its pop-up menu when managing.
  void Prepare(int mode, const QString &caption);
  // The chosen song list's name; "不选" empties it.
  QString ChosenName;
  TfrmFormMList &Editor();

  void FormShow();
  void RefreshData();
  void _AddClick();
  void _ModiClick();
  void _DelClick();
  void RzButton1Click();
  void RzButton2Click();
  void RzButton3Click();
  void RzToolButton1Click();
  void _RzListViewDblClick();
  void A1Click();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::unique_ptr<Ui::TfrmSelectList> ui;
  TfrmFormMList *FEditor = nullptr;
};
