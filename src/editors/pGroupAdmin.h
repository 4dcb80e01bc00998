#pragma once
// TfrmGroupAdmin: the play sheet manager ("清单定义"): lists the play sheets and adds,
// renames and deletes them.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmGroupAdmin;
}
class QAction;
class TfrmGroupModi;

class TfrmGroupAdmin : public QDialog {
  Q_OBJECT
public:
  explicit TfrmGroupAdmin(QWidget *parent = nullptr);
  ~TfrmGroupAdmin() override;

  void FormShow();
  void RefreshData();
  void _AddClick();
  void _ModiClick();
  void _DelClick();
  void N6Click();
  void _CloseClick();
  // The name dialog, for tests.
  TfrmGroupModi &NameDialog();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::unique_ptr<Ui::TfrmGroupAdmin> ui;
  TfrmGroupModi *FModi = nullptr;
};
