#pragma once
// TfrmPassword ("密码设置"): sets or changes the password after the old one was entered
// (the empty text when none is set). An empty new password removes the protection.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmPassword;
}

class TfrmPassword : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPassword(QWidget *parent = nullptr);
  ~TfrmPassword() override;
  static TfrmPassword &Instance(QWidget *parent);

  void RzButton1Click();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::unique_ptr<Ui::TfrmPassword> ui;
};
