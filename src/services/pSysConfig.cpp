#include "services/pSysConfig.h"
#include "ui_pSysConfig.h"

#include "common/pPublic.h"
#include "data/pSettings.h"
#include "platform/pAutostart.h"
#include "platform/pDialogs.h"
#include "platform/pSecretBox.h"
#include "platform/pTimeEntry.h"
#include "services/pDaytime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>

TfrmSysConfig::TfrmSysConfig(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSysConfig>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("frmSysConfig"));
  const std::pair<QCheckBox *, TTimeEdit *> rows[4] = {{ui->_chkShutDown1, ui->_dtShutDown1},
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
  const TSettings &settings = Settings();
  ui->_chkAutoStart->setChecked(settings.AutoStart());
  ui->_chkMini->setChecked(settings.StartMinimised());
  ui->_chktime->setChecked(settings.TimeSync());
  ui->_timeServer->setPlaceholderText(Daytime::kDefaultHost);
  ui->_timeServer->setText(settings.TimeServer().trimmed());
  for (const auto &[box, editor, slot] : ShutdownRows()) {
    // A stored time that is not valid shows as the row's default.
    const TShutdownTime value = settings.Shutdown(slot);
    box->setChecked(value.On);
    editor->setEnabled(value.On);
    editor->setTime(value.Time);
  }
  ui->_shutdown30->setChecked(settings.ShutdownWarning());
  ui->_shutdown->setChecked(settings.ShutdownAfterDay());
  ui->_chkRemote->setChecked(settings.RemoteEnabled());
  ui->_edRemoteListen->setText(settings.RemoteListen());
  ui->_edRemoteCert->setText(settings.RemoteCertificate());
  ui->_edRemoteKey->setText(settings.RemoteKey());
  ui->_edSiteBroker->setText(settings.SiteBroker());
  ui->_edSiteId->setText(settings.SiteId());
  ui->_edSiteGroups->setText(settings.SiteGroups().join(QLatin1Char(',')));
  ui->_edSiteKey->setText(settings.SiteOfficeKey());
  ui->_edSiteUser->setText(settings.SiteUser());
  // The stored password is never shown: left empty, it is kept.
  if (!settings.SitePasswordSealed().isEmpty())
    ui->_edSitePassword->setPlaceholderText(QStringLiteral("已保存(不显示),留空则不变"));
}

std::array<TfrmSysConfig::TShutdownRow, 4> TfrmSysConfig::ShutdownRows() const {
  return {{{ui->_chkShutDown1, ui->_dtShutDown1, TShutdownSlot::Shutdown1},
           {ui->_chkShutDown2, ui->_dtShutDown2, TShutdownSlot::Shutdown2},
           {ui->_chkShutDown3, ui->_dtShutDown3, TShutdownSlot::Shutdown3},
           {ui->_chkReset, ui->_dtReset, TShutdownSlot::Restart}}};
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
  const auto rows = ShutdownRows();
  // A shutdown time that is not a time is refused, naming its row.
  for (const auto &[box, editor, slot] : rows)
    if (!editor->IsValid()) {
      Dialogs::Warning(this, TimeEntry::InvalidTimeMessage(box->text()));
      editor->setFocus();
      return;
    }
  const QString timeServer = ui->_timeServer->text().trimmed();
  if (Daytime::TServer server; !Daytime::ParseServer(timeServer, &server)) {
    Dialogs::Warning(this, QStringLiteral("\"时间服务器\" 无效,请输入如 time.example.cn 或 "
                                          "192.168.1.10:13 的地址,或留空用默认服务器."));
    ui->_timeServer->setFocus();
    return;
  }
  const bool autoStart = ui->_chkAutoStart->isChecked();
  const bool wasSet = Autostart::IsSet();
  const auto fail = [this](const QString &error) {
    Dialogs::MessageBox(this, error, QStringLiteral("错误"), Dialogs::Icon::Error);
  };
  {
    TSettings &settings = Settings();
    // All or nothing: a failed write stops the batch, which then rolls back.
    TSettings::TBatch batch(settings);
    (void)settings.SetAutoStart(autoStart);
    (void)settings.SetStartMinimised(ui->_chkMini->isChecked());
    (void)settings.SetTimeSync(ui->_chktime->isChecked());
    (void)settings.SetTimeServer(timeServer);
    for (const auto &[box, editor, slot] : rows)
      (void)settings.SetShutdown(slot, {box->isChecked(), editor->time()});
    (void)settings.SetShutdownWarning(ui->_shutdown30->isChecked());
    (void)settings.SetShutdownAfterDay(ui->_shutdown->isChecked());
    // The remote page's login is the password: switching it on without one is refused.
    (void)settings.SetRemoteListen(ui->_edRemoteListen->text().trimmed().isEmpty()
                                       ? QString::fromLatin1(TSettings::kRemoteDefaultListen)
                                       : ui->_edRemoteListen->text());
    (void)settings.SetRemoteCertificate(ui->_edRemoteCert->text());
    (void)settings.SetRemoteKey(ui->_edRemoteKey->text());
    (void)settings.SetRemoteEnabled(ui->_chkRemote->isChecked());
    (void)settings.SetSiteBroker(ui->_edSiteBroker->text());
    (void)settings.SetSiteId(ui->_edSiteId->text());
    (void)settings.SetSiteGroups(ui->_edSiteGroups->text().split(QLatin1Char(',')));
    (void)settings.SetSiteOfficeKey(ui->_edSiteKey->text());
    (void)settings.SetSiteUser(ui->_edSiteUser->text());
    if (!ui->_edSitePassword->text().isEmpty()) {
      const QString sealed = SecretBox::Seal(ui->_edSitePassword->text());
      if (sealed.isEmpty()) return fail(QStringLiteral("无法保存服务器密码: 本机密钥文件无法使用"));
      (void)settings.SetSitePasswordSealed(sealed);
    }
    if (const TSettingWrite written = batch.Status(); !written) return fail(written.Error);
    QString error;
    if (!SetAutoRun(autoStart ? 1 : 0, &error)) return fail(error); // the batch rolls back
    // The desktop ignores an entry it cannot parse: it is read back as the desktop would, and
    // one that does not start this program is removed (it would start nothing).
    if (autoStart && !Autostart::Check(ProgramPath(), &error)) {
      Autostart::Set(false, ProgramPath(), nullptr);
      return fail(error);
    }
    if (const TSettingWrite saved = batch.Commit(); !saved) {
      if (wasSet != autoStart) Autostart::Set(wasSet, ProgramPath(), nullptr);
      return fail(saved.Error);
    }
  }
  Dialogs::Info(this, QStringLiteral("设置完成，请确认."));
  accept();
}
