#pragma once
// TfrmSysConfig ("系统设置"): the start options, the time server, the shutdown schedule, the
// 30-second warning switch, the shutdown after the day's play sheet and the remote control page
// ("远程控制"), all read and written through the settings (data/pSettings.h). Saving writes every
// value in one settings batch together with the autostart entry: either all of it is stored or
// nothing.
#include <QDialog>
#include <array>
#include <memory>
#include <tuple>

class QCheckBox;
class TTimeEdit;
enum class TShutdownSlot;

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
  // The check box and time editor of each timed shutdown and the restart.
  using TShutdownRow = std::tuple<QCheckBox *, TTimeEdit *, TShutdownSlot>;
  std::array<TShutdownRow, 4> ShutdownRows() const;

  std::unique_ptr<Ui::TfrmSysConfig> ui;
};
