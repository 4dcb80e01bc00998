#include "services/pSysConfig.h"
#include "ui_pSysConfig.h"

#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pAutostart.h"
#include "platform/pDialogs.h"
#include "services/pShutdown.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
constexpr int kAutoStartCode = 100, kMiniCode = 101, kTimeSyncCode = 102;

QString Digit(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }
} // namespace

TfrmSysConfig::TfrmSysConfig(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSysConfig>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("frmSysConfig"));
  const std::pair<QCheckBox *, QTimeEdit *> rows[4] = {{ui->_chkShutDown1, ui->_dtShutDown1},
                                                       {ui->_chkShutDown2, ui->_dtShutDown2},
                                                       {ui->_chkShutDown3, ui->_dtShutDown3},
                                                       {ui->_chkReset, ui->_dtReset}};
  for (const auto &[box, editor] : rows)
    connect(box, &QCheckBox::toggled, editor, &QWidget::setEnabled);
  connect(ui->RzButton1, &QPushButton::clicked, this, &TfrmSysConfig::RzButton1Click);
  connect(ui->RzButton2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSysConfig::~TfrmSysConfig() = default;

TfrmSysConfig &TfrmSysConfig::Instance(QWidget *parent) {
  auto *w = parent ? parent->findChild<TfrmSysConfig *>(QStringLiteral("frmSysConfig"),
                                                        Qt::FindDirectChildrenOnly)
                   : nullptr;
  if (!w) w = new TfrmSysConfig(parent);
  return *w;
}

void TfrmSysConfig::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmSysConfig::FormShow() {
  ui->_chkAutoStart->setChecked(ParameterSwitch(kAutoStartCode));
  ui->_chkMini->setChecked(ParameterSwitch(kMiniCode));
  ui->_chktime->setChecked(ParameterSwitch(kTimeSyncCode));
  // As stored; a time that is not valid shows as the row's default.
  const Shutdown::TSettings stored = Shutdown::LoadSettings();
  const std::tuple<QCheckBox *, QTimeEdit *, bool, QTime> rows[4] = {
      {ui->_chkShutDown1, ui->_dtShutDown1, stored.On[0], stored.Time[0]},
      {ui->_chkShutDown2, ui->_dtShutDown2, stored.On[1], stored.Time[1]},
      {ui->_chkShutDown3, ui->_dtShutDown3, stored.On[2], stored.Time[2]},
      {ui->_chkReset, ui->_dtReset, stored.Restart, stored.RestartTime}};
  for (const auto &[box, editor, on, time] : rows) {
    box->setChecked(on);
    editor->setEnabled(on);
    editor->setTime(time);
  }
  ui->_shutdown30->setChecked(ParameterSwitch(Shutdown::kWarnCode));
  ui->_shutdown->setChecked(ParameterSwitch(Shutdown::kAfterDayCode));
}

QString TfrmSysConfig::ProgramPath() {
  const QString dir = AppPath.isEmpty()
                          ? IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath())
                          : AppPath;
  return QFileInfo(dir + QStringLiteral("Sonavel")).absoluteFilePath();
}

bool TfrmSysConfig::SetAutoRun(int flag, QString *error) {
  if (flag != 0 && flag != 1) return true;
  return Autostart::Set(flag == 1, ProgramPath(), error);
}

void TfrmSysConfig::RzButton1Click() {
  const auto text = [](QTimeEdit *e) { return e->time().toString(QStringLiteral("HH:mm:ss")); };
  const std::tuple<QCheckBox *, QTimeEdit *, int> rows[4] = {
      {ui->_chkShutDown1, ui->_dtShutDown1, 103},
      {ui->_chkShutDown2, ui->_dtShutDown2, 104},
      {ui->_chkShutDown3, ui->_dtShutDown3, 105},
      {ui->_chkReset, ui->_dtReset, 106}};
  const bool autoStart = ui->_chkAutoStart->isChecked();
  const bool wasSet = Autostart::IsSet();
  QString error;
  bool entryWritten = false;
  try {
    TTransaction transaction;
    SetParameter(kAutoStartCode, Digit(autoStart));
    SetParameter(kMiniCode, Digit(ui->_chkMini->isChecked()));
    SetParameter(kTimeSyncCode, Digit(ui->_chktime->isChecked()));
    for (const auto &[box, editor, code] : rows)
      SetParameter(code, Digit(box->isChecked()) + QLatin1Char(',') + text(editor));
    SetParameter(Shutdown::kWarnCode, Digit(ui->_shutdown30->isChecked()));
    SetParameter(Shutdown::kAfterDayCode, Digit(ui->_shutdown->isChecked()));
    if (!SetAutoRun(autoStart ? 1 : 0, &error)) {
      Dialogs::MessageBox(this, error, QStringLiteral("错误"), Dialogs::Icon::Error);
      return; // the transaction rolls back: nothing is stored
    }
    entryWritten = true;
    transaction.Commit();
  } catch (const std::exception &e) {
    if (entryWritten && wasSet != autoStart) Autostart::Set(wasSet, ProgramPath(), nullptr);
    Dialogs::MessageBox(this, QString::fromUtf8(e.what()), QStringLiteral("错误"),
                        Dialogs::Icon::Error);
    return;
  }
  Dialogs::Info(this, QStringLiteral("设置完成，请确认."));
  accept();
}
