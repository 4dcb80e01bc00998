#pragma once
// TfrmSysConfig ("系统设置"): the start options (parameters 100-102), the shutdown schedule
// (103-106), the 30-second warning switch (107) and the shutdown after the
// day's play sheet (108). Saving writes every value in one transaction together with the
// autostart entry: either all of it is stored or nothing.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmSysConfig;
}

class TfrmSysConfig : public QDialog {
  Q_OBJECT
public:
  explicit TfrmSysConfig(QWidget *parent = nullptr);
  ~TfrmSysConfig() override;
  static TfrmSysConfig &Instance(QWidget *parent);

  void FormShow();
  void RzButton1Click();
  // Writes the autostart entry (flag 1) or removes it (flag 0); other flags do nothing.
  static bool SetAutoRun(int flag, QString *error);
  // The program the autostart entry starts: the main program in the program folder.
  static QString ProgramPath();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::unique_ptr<Ui::TfrmSysConfig> ui;
};
