#pragma once
// TfrmCheckPassword ("安全检验"): asks for the password before a guarded command. Closes
// accepted only when the typed text is the password; a wrong one leaves it open.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmCheckPassword;
}

class TfrmCheckPassword : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCheckPassword(QWidget *parent = nullptr);
  ~TfrmCheckPassword() override;
  // The one window of parent (made on first use, then reused).
  static TfrmCheckPassword &Instance(QWidget *parent);

  void RzButton1Click();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::unique_ptr<Ui::TfrmCheckPassword> ui;
};
