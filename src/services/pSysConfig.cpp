/*
 * Settings dialog. FormShow fills the fields from the settings each time the dialog is shown. The
 * OK handler checks the shutdown times and the time server, then gathers every field into one
 * value set. A thread-pool worker stores that set on a database connection of its own, writing the
 * settings and the autostart entry all or nothing. The outcome is posted back to the application's
 * thread, where stored values are announced and SaveDone reports to the dialog if it still exists.
 * While a save runs, FSaving blocks a second save and closing the dialog.
 */
#include "services/pSysConfig.h"
#include "ui_pSysConfig.h"

#include "common/pErrorText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "platform/pAutostart.h"
#include "platform/pDialogs.h"
#include "platform/pSecretBox.h"
#include "platform/pTimeEntry.h"
#include "services/pDaytime.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThreadPool>

TfrmSysConfig::TfrmSysConfig(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSysConfig>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("frmSysConfig"));
  // Each check box enables its time editor when toggled. FormShow also sets the enabled state
  // directly, because setChecked with an unchanged value emits no toggled.
  const std::pair<QCheckBox *, TTimeEdit *> rows[4] = {{ui->_chkShutDown1, ui->_dtShutDown1},
                                                       {ui->_chkShutDown2, ui->_dtShutDown2},
                                                       {ui->_chkShutDown3, ui->_dtShutDown3},
                                                       {ui->_chkReset, ui->_dtReset}};
  for (const auto &[box, editor] : rows)
    connect(box, &QCheckBox::toggled, editor, &QWidget::setEnabled);
  connect(ui->RzButton1, &QPushButton::clicked, this, &TfrmSysConfig::RzButton1Click);
  connect(ui->RzButton2, &QPushButton::clicked, this, &TfrmSysConfig::reject);
}

TfrmSysConfig::~TfrmSysConfig() = default;

// One dialog per parent, found again by the object name set in the constructor; with a null parent
// a new one is made each call.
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
  // ShutdownRows lists the rows in the constructor's order, each with the settings slot it edits.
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

// Falls back to the executable's directory when AppPath is empty; absoluteFilePath turns a
// relative AppPath into a full path for the autostart entry.
QString TfrmSysConfig::ProgramPath() {
  const QString dir = AppPath.isEmpty()
                          ? IncludeTrailingPathDelimiter(QCoreApplication::applicationDirPath())
                          : AppPath;
  return QFileInfo(dir + QStringLiteral("Sonavel")).absoluteFilePath();
}

bool TfrmSysConfig::SetAutoRun(int flag, QString *error) {
  // Any flag other than 0 or 1 leaves the entry untouched and counts as success.
  if (flag != 0 && flag != 1) return true;
  return Autostart::Set(flag == 1, ProgramPath(), error);
}

namespace {
// The save's worker waits this long for a database another program holds locked.
int FLockWaitMs = 5000;

// What the window saves, read from its fields on the window's thread.
struct TSysConfigValues {
  bool AutoStart = false;
  bool StartMinimised = false;
  bool TimeSync = false;
  QString TimeServer;
  // One entry per row of ShutdownRows, in its order: the three shutdowns and then the restart.
  QList<std::pair<TShutdownSlot, TShutdownTime>> Shutdown;
  bool ShutdownWarning = false;
  bool ShutdownAfterDay = false;
  // RemoteListen is never empty: the OK handler stores the default listen address for a blank
  // field.
  QString RemoteListen, RemoteCertificate, RemoteKey;
  bool RemoteEnabled = false;
  QString SiteBroker, SiteId, SiteOfficeKey, SiteUser;
  QStringList SiteGroups;
  QString SitePasswordSealed; // empty: the stored one is kept
};
} // namespace

// The worker's result, carried by value through the queued call to the window's thread.
struct TfrmSysConfig::TSaveOutcome {
  bool Ok = false;
  QString Error;
  QList<std::pair<int, QString>> Stored; // what changed, for the process's settings to announce
};

namespace {
using TSaveOutcome = TfrmSysConfig::TSaveOutcome;

// The batch of values with the autostart entry, on the connection `connection` of this thread.
TSaveOutcome SaveBatch(const QString &connection, const TSysConfigValues &v,
                       const QString &program) {
  TSaveOutcome outcome;
  // Read before anything changes, so a failed commit can put the autostart entry back as it was.
  const bool wasSet = Autostart::IsSet();
  TSettings settings(connection);
  // All or nothing: a failed write stops the batch, which then rolls back.
  TSettings::TBatch batch(settings);
  (void)settings.SetAutoStart(v.AutoStart);
  (void)settings.SetStartMinimised(v.StartMinimised);
  (void)settings.SetTimeSync(v.TimeSync);
  (void)settings.SetTimeServer(v.TimeServer);
  for (const auto &[slot, time] : v.Shutdown)
    (void)settings.SetShutdown(slot, time);
  (void)settings.SetShutdownWarning(v.ShutdownWarning);
  (void)settings.SetShutdownAfterDay(v.ShutdownAfterDay);
  // The remote page's login is the password: switching it on without one is refused.
  (void)settings.SetRemoteListen(v.RemoteListen);
  (void)settings.SetRemoteCertificate(v.RemoteCertificate);
  (void)settings.SetRemoteKey(v.RemoteKey);
  (void)settings.SetRemoteEnabled(v.RemoteEnabled);
  (void)settings.SetSiteBroker(v.SiteBroker);
  (void)settings.SetSiteId(v.SiteId);
  (void)settings.SetSiteGroups(v.SiteGroups);
  (void)settings.SetSiteOfficeKey(v.SiteOfficeKey);
  (void)settings.SetSiteUser(v.SiteUser);
  if (!v.SitePasswordSealed.isEmpty()) (void)settings.SetSitePasswordSealed(v.SitePasswordSealed);
  QString error;
  // The order matters. The autostart entry is changed only after every setting was written into
  // the batch, and the batch is committed only after the entry checks out. That leaves a failed
  // commit as the one case where the entry must be undone by hand.
  if (const TSettingWrite written = batch.Status(); !written) {
    error = written.Error;
  } else if (!TfrmSysConfig::SetAutoRun(v.AutoStart ? 1 : 0, &error)) {
    // the batch rolls back
  } else if (v.AutoStart && !Autostart::Check(program, &error)) {
    // The desktop ignores an entry it cannot parse: it is read back as the desktop would,
    // and one that does not start this program is removed (it would start nothing).
    Autostart::Set(false, program, nullptr);
  } else if (const TSettingWrite saved = batch.Commit(); !saved) {
    // Undone only when this save changed it: if the entry was set, autostart was switched off and
    // the commit fails, the entry is set again.
    if (wasSet != v.AutoStart) Autostart::Set(wasSet, program, nullptr);
    error = saved.Error;
  } else {
    outcome.Ok = true;
    outcome.Stored = batch.Stored();
  }
  // On any failure Stored stays empty, so nothing is announced for a batch that rolled back.
  if (!outcome.Ok) outcome.Error = error;
  return outcome;
}

// Stores values in one batch on a connection of its own to dbFile, together with the autostart
// entry (on the worker's thread): all or nothing.
TSaveOutcome SaveOnWorker(const QString &dbFile, const TSysConfigValues &v, const QString &program,
                          int waitMs) {
  TSaveOutcome outcome;
  static QAtomicInteger<quint64> counter;
  // QSqlDatabase keeps connections by name in a process-wide registry, so each save takes a name
  // no other connection uses.
  const QString name = QStringLiteral("SysConfigSave%1").arg(counter.fetchAndAddRelaxed(1));
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    // The busy timeout makes SQLite wait up to waitMs for another program's lock instead of
    // failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs));
    db.setDatabaseName(dbFile);
    // The file is checked first because SQLite would create a new empty database at a missing
    // path.
    if (!QFileInfo(dbFile).isFile() || !db.open()) {
      outcome.Error =
          QStringLiteral("无法打开数据库: ") + dbFile + QLatin1Char(' ') + db.lastError().text();
    } else {
      try {
        outcome = SaveBatch(name, v, program);
      } catch (const std::exception &e) { // a setter's own read failed
        outcome.Ok = false;
        outcome.Error = QString::fromUtf8(e.what());
      }
    }
    // The handle is closed and goes out of scope before removeDatabase, because Qt expects no live
    // QSqlDatabase for a name it removes.
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return outcome;
}
} // namespace

int TfrmSysConfig::LockWaitMs() { return FLockWaitMs; }
// Later saves use the new wait; a save already started keeps the value it copied.
void TfrmSysConfig::SetLockWaitMs(int ms) { FLockWaitMs = ms; }

void TfrmSysConfig::RzButton1Click() {
  // A click during a running save is ignored; the buttons are disabled as well.
  if (FSaving) return;
  const auto rows = ShutdownRows();
  // A shutdown time that is not a time is refused, naming its row.
  for (const auto &[box, editor, slot] : rows)
    if (!editor->IsValid()) {
      Dialogs::Warning(this, TimeEntry::InvalidTimeMessage(box->text()));
      editor->setFocus();
      return;
    }
  const QString timeServer = ui->_timeServer->text().trimmed();
  // An empty field passes, because ParseServer gives the default server for it.
  if (Daytime::TServer server; !Daytime::ParseServer(timeServer, &server)) {
    Dialogs::Warning(this, QStringLiteral("\"时间服务器\" 无效,请输入如 time.example.cn 或 "
                                          "192.168.1.10:13 的地址,或留空用默认服务器."));
    ui->_timeServer->setFocus();
    return;
  }
  TSysConfigValues v;
  v.AutoStart = ui->_chkAutoStart->isChecked();
  v.StartMinimised = ui->_chkMini->isChecked();
  v.TimeSync = ui->_chktime->isChecked();
  v.TimeServer = timeServer;
  for (const auto &[box, editor, slot] : rows)
    v.Shutdown.append({slot, {box->isChecked(), editor->time()}});
  v.ShutdownWarning = ui->_shutdown30->isChecked();
  v.ShutdownAfterDay = ui->_shutdown->isChecked();
  // A blank field stores the default listen address; any other text is stored as typed, without
  // trimming.
  v.RemoteListen = ui->_edRemoteListen->text().trimmed().isEmpty()
                       ? QString::fromLatin1(TSettings::kRemoteDefaultListen)
                       : ui->_edRemoteListen->text();
  v.RemoteCertificate = ui->_edRemoteCert->text();
  v.RemoteKey = ui->_edRemoteKey->text();
  v.RemoteEnabled = ui->_chkRemote->isChecked();
  v.SiteBroker = ui->_edSiteBroker->text();
  v.SiteId = ui->_edSiteId->text();
  // split keeps empty parts: an empty field gives one empty group, and "a,,b" gives three.
  v.SiteGroups = ui->_edSiteGroups->text().split(QLatin1Char(','));
  v.SiteOfficeKey = ui->_edSiteKey->text();
  v.SiteUser = ui->_edSiteUser->text();
  if (!ui->_edSitePassword->text().isEmpty()) {
    // An empty sealed text means sealing failed. Nothing is saved then, because an empty value
    // would mean keeping the stored password.
    v.SitePasswordSealed = SecretBox::Seal(ui->_edSitePassword->text());
    if (v.SitePasswordSealed.isEmpty()) {
      Dialogs::MessageBox(this, QStringLiteral("无法保存服务器密码: 本机密钥文件无法使用"),
                          QStringLiteral("错误"), Dialogs::Icon::Error);
      return;
    }
  }
  // Set before the worker starts, so the buttons and reject stay blocked until SaveDone.
  ShowSaving(true);
  const QString dbFile = ADOMain().FilePath;
  const QString program = ProgramPath();
  // Copied so the worker reads no member of a dialog that may be deleted while it runs.
  const int waitMs = FLockWaitMs;
  // The QPointer becomes null if the dialog is deleted before the result arrives.
  const QPointer<TfrmSysConfig> self(this);
  QThreadPool::globalInstance()->start([self, dbFile, v, program, waitMs] {
    const TSaveOutcome outcome = SaveOnWorker(dbFile, v, program, waitMs);
    // Posted to the application object rather than the dialog, so the announcements run on the
    // main thread even after the dialog has been deleted.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, outcome] {
          // What was stored is announced even when the window has gone meanwhile.
          for (const auto &[code, value] : outcome.Stored)
            Settings().AnnounceStored(code, value);
          // Only a dialog that still exists hears how the save ended.
          if (self) self->SaveDone(outcome);
        },
        Qt::QueuedConnection);
  });
}

// Cancel is disabled too, so the dialog cannot close while the worker still writes.
void TfrmSysConfig::ShowSaving(bool saving) {
  FSaving = saving;
  ui->_lblSaving->setVisible(saving);
  ui->RzButton1->setEnabled(!saving);
  ui->RzButton2->setEnabled(!saving);
}

void TfrmSysConfig::SaveDone(const TSaveOutcome &outcome) {
  // Called before the message, so after a failed save the buttons work again and the save can be
  // retried.
  ShowSaving(false);
  if (!outcome.Ok) {
    Dialogs::MessageBox(this, QStringLiteral("设置未保存: ") + ErrorText::Short(outcome.Error),
                        QStringLiteral("错误"), Dialogs::Icon::Error);
    emit SaveFinished(false);
    return;
  }
  Dialogs::Info(this, QStringLiteral("设置完成，请确认."));
  // The dialog is closed before SaveFinished, so receivers see it already accepted.
  accept();
  emit SaveFinished(true);
}

// Escape and the window's close button also end up here; refusing them while saving keeps the
// dialog open until SaveDone.
void TfrmSysConfig::reject() {
  if (FSaving) return;
  QDialog::reject();
}
