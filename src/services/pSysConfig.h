#pragma once
// TfrmSysConfig ("系统设置"): the start options, the time server, the shutdown schedule, the
// 30-second warning switch, the shutdown after the day's play sheet and the remote control page
// ("远程控制"), all read and written through the settings (data/pSettings.h). Saving writes every
// value in one settings batch together with the autostart entry: either all of it is stored or
// nothing. The window's thread never waits for the database: the values shown are the
// settings' (which answer at once from what they know while the database is locked), and the
// batch is written on a worker through a connection of its own. Meanwhile the window says
// "正在保存..." and takes no second save; a database locked for longer than the worker waits
// (LockWaitMs) stores nothing, and the window says so and keeps what was typed.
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
  // Checks the fields and starts the save; SaveFinished follows.
  void RzButton1Click();
  // A save is under way (its worker waits for the database).
  bool Saving() const { return FSaving; }
  // How long the save's worker waits for a database another program holds locked.
  static int LockWaitMs();
  static void SetLockWaitMs(int ms);
  // How a save went (the worker's answer).
  struct TSaveOutcome;
  // Writes the autostart entry (flag 1) or removes it (flag 0); other flags do nothing.
  static bool SetAutoRun(int flag, QString *error);
  // The program the autostart entry starts: the main program in the program folder.
  static QString ProgramPath();

signals:
  // The save ended: stored (and the window closed), or refused and said (the window stays).
  void SaveFinished(bool ok);

public slots:
  // Not while a save is under way: its outcome is said in this window.
  void reject() override;

protected:
  void showEvent(QShowEvent *e) override;

private:
  void SaveDone(const TSaveOutcome &outcome);
  void ShowSaving(bool saving);

  // The check box and time editor of each timed shutdown and the restart.
  using TShutdownRow = std::tuple<QCheckBox *, TTimeEdit *, TShutdownSlot>;
  std::array<TShutdownRow, 4> ShutdownRows() const;

  std::unique_ptr<Ui::TfrmSysConfig> ui;
  bool FSaving = false;
};
