#include "voice/pFormVoice.h"
#include "ui_pFormVoice.h"

#include "common/pPublic.h"
#include "common/pTextFile.h"
#include "data/pADOMain.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "platform/pShell.h"
#include "platform/pSpeechEngine.h"
#include "voice/pAnnouncementPlayer.h"
#include "voice/pPlaceholders.h"
#include "voice/pSpeechFloor.h"
#include "voice/pTPlayVoice.h"
#include "voice/pVoice.h"
#include "voice/pVoiceExport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <exception>

namespace {
QIcon StdIcon(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

// The error box of the program: the error's own text under the program's title.
void ShowError(QWidget *parent, const QString &text) {
  Dialogs::MessageBox(parent, text, AppTitle.isEmpty() ? kAppTitle : AppTitle,
                      Dialogs::Icon::Error);
}

bool EndsWithAudioSuffix(const QString &name) {
  return name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive) ||
         name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
}

const QString kMp3Filter = QStringLiteral("音频文件 (*.mp3)");
const QString kWavFilter = QStringLiteral("波形文件 (*.wav)");

QPointer<TfrmFormVoice> gInstance;
} // namespace

TfrmFormVoice::TfrmFormVoice(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmFormVoice>()) {
  setWindowModality(Qt::ApplicationModal);
  BuildControls();
  FTipPlayer = CreateMediaPlayer(this);
  FBGPlayer = CreateMediaPlayer(this);
  _MediaPlayerTip = FTipPlayer.get();
  _MediaPlayerBG = FBGPlayer.get();
  _MediaPlayerTip->setObjectName(QStringLiteral("_MediaPlayerTip"));
  _MediaPlayerBG->setObjectName(QStringLiteral("_MediaPlayerBG"));
  // The broadcast holds the speech floor from its start until it ends or is stopped.
  FAnnouncement = std::make_unique<TAnnouncementPlayer>(*FTipPlayer, *FBGPlayer,
                                                        TSpeechFloor::THolder::Instant);
  connect(FAnnouncement.get(), &TAnnouncementPlayer::RepetitionStarted, this,
          [this](int, int, const QString &spoken) { emit SpeechStarted(spoken); });
  connect(FAnnouncement.get(), &TAnnouncementPlayer::Finished, this, &TfrmFormVoice::_stopClick);
  connect(FAnnouncement.get(), &TAnnouncementPlayer::SpeechFailed, this,
          [this](const QString &error) {
            Dialogs::Warning(this, QStringLiteral("无法正常加载语音库,请安装语音库.\n") +
                                       MakerSiteLine() + QStringLiteral("\nErr:") + error);
          });

  FExportPool = std::make_unique<QThreadPool>();
  FExportPool->setMaxThreadCount(1);
  FExportWatcher = new QFutureWatcher<TExportResult>(this);
  connect(FExportWatcher, &QFutureWatcher<TExportResult>::finished, this,
          &TfrmFormVoice::ExportDone);
  connect(FExportWatcher, &QFutureWatcher<TExportResult>::progressValueChanged, this,
          &TfrmFormVoice::ExportProgressed);
}

TfrmFormVoice::~TfrmFormVoice() {
  // A broadcast still running ends with its window: its speech is cut off and no report
  // of its workers reaches the window any more.
  if (Broadcasting()) _stopClick();
  FAnnouncement.reset();
  // A file being written is given up (its temporary file removed).
  FExportWatcher->disconnect(this);
  FExportWatcher->cancel();
  if (!FExportPool->waitForDone(TSpeechWorkers::kStopTimeoutMs)) {
    // Left to end on its own: the writer holds nothing of this window.
    qWarning("The audio file writer did not stop within %d ms", TSpeechWorkers::kStopTimeoutMs);
    (void)FExportPool.release();
  }
}

TfrmFormVoice &TfrmFormVoice::Instance(QWidget *parent) {
  if (!gInstance) gInstance = new TfrmFormVoice(parent ? parent : QApplication::activeWindow());
  return *gInstance;
}

int TfrmFormVoice::Execute() { return exec(); }

void TfrmFormVoice::BuildControls() {
  ui->setupUi(this);
  const auto icon = [](QToolButton *b, QStyle::StandardPixmap p) { b->setIcon(StdIcon(p)); };
  icon(ui->_play, QStyle::SP_MediaPlay);
  icon(ui->_pause, QStyle::SP_MediaPause);
  icon(ui->_stop, QStyle::SP_MediaStop);
  icon(ui->_import, QStyle::SP_DialogOpenButton);
  icon(ui->_export, QStyle::SP_DialogSaveButton);
  icon(ui->RzToolButton4, QStyle::SP_DialogCloseButton);
  // The music's own volume is kept with the settings but not offered.
  ui->Label5->hide();
  ui->_BGSoundVolume->hide();
  ui->_ProcessPanel->hide();
  // Wide enough for the whole tool bar.
  resize(std::max(560, ui->RzToolbar1->sizeHint().width() + 8), 460);

  connect(ui->_play, &QToolButton::clicked, this, &TfrmFormVoice::_playClick);
  connect(ui->_pause, &QToolButton::clicked, this, &TfrmFormVoice::_pauseClick);
  connect(ui->_stop, &QToolButton::clicked, this, &TfrmFormVoice::_stopClick);
  connect(ui->_import, &QToolButton::clicked, this, &TfrmFormVoice::_importClick);
  connect(ui->_export, &QToolButton::clicked, this, &TfrmFormVoice::_exportClick);
  connect(ui->RzToolButton4, &QToolButton::clicked, this, &TfrmFormVoice::RzToolButton4Click);
  connect(ui->RzToolButton9, &QToolButton::clicked, this, &TfrmFormVoice::RzToolButton9Click);
  connect(ui->_Select, &QToolButton::clicked, this, &TfrmFormVoice::_SelectClick);
  connect(ui->RzURLLabel1, &QLabel::linkActivated, this, &TfrmFormVoice::RzURLLabel1Click);
  connect(ui->_voiceList, &QComboBox::currentIndexChanged, this, &TfrmFormVoice::_voiceListChange);
  connect(ui->_VoiceVolume, &QSpinBox::valueChanged, this, &TfrmFormVoice::_VoiceVolumeChange);
  connect(ui->_VoiceSpeed, &QSpinBox::valueChanged, this, &TfrmFormVoice::_VoiceSpeedChange);
  connect(ui->_chkBG, &QCheckBox::clicked, this, &TfrmFormVoice::_chkBGClick);
  connect(ui->_chkBG, &QCheckBox::toggled, this, &TfrmFormVoice::UpdateExportSound);
  connect(ui->_IsHintSound, &QCheckBox::toggled, this, &TfrmFormVoice::UpdateExportSound);
  connect(ui->_BGSound, &QLineEdit::textChanged, this, &TfrmFormVoice::UpdateExportSound);
  connect(ui->_ExportCancel, &QPushButton::clicked, this, &TfrmFormVoice::CancelExport);
}

QString TfrmFormVoice::MakerSiteLine() const {
  return QStringLiteral("可到Marlune官网") + ServerBase + QStringLiteral("下载安装");
}

bool TfrmFormVoice::Broadcasting() const { return ui->_stop->isEnabled(); }

void TfrmFormVoice::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Restoring a minimised window is not an opening.
  if (event->spontaneous() || FOpen) return;
  FOpen = true;
  FormShow();
}

void TfrmFormVoice::closeEvent(QCloseEvent *event) {
  if (FExporting) {
    event->ignore();
    return;
  }
  // The close box, Alt+F4 and the close button all end the broadcast and keep the settings.
  FormClose();
  QDialog::closeEvent(event);
}

void TfrmFormVoice::done(int result) {
  if (FExporting) return;
  // Escape and every other way a dialog ends come through here.
  FormClose();
  QDialog::done(result);
}

void TfrmFormVoice::FormClose() {
  if (!FOpen) return;
  FOpen = false;
  // The broadcast ends with the window: its speech is cut off and its workers stopped.
  if (Broadcasting()) _stopClick();
  SpeechWorkers().StopAll();
  try {
    SaveVoiceConfig();
  } catch (const std::exception &e) {
    ShowError(this, QString::fromUtf8(e.what()));
  }
}

void TfrmFormVoice::FormShow() {
  // Filling the controls is not a change by the operator: the shared voice keeps its
  // settings, which a scheduled announcement may be using right now.
  const QSignalBlocker b1(ui->_voiceList), b2(ui->_VoiceVolume), b3(ui->_VoiceSpeed);
  ui->_voiceList->clear();
  if (VoiceAvailable())
    for (const TVoiceToken &v : AnnouncementVoice().GetVoices())
      ui->_voiceList->addItem(v.Description);
  ui->_contenttext->clear();
  ui->RzURLLabel1->setEnabled(!ServerBase.trimmed().isEmpty());
  TQuery q;
  q.Exec(QStringLiteral("select * from _VoiceConfig"));
  if (!q.Eof()) {
    int voice = q.Int(QStringLiteral("voice"));
    if (ui->_voiceList->count() == 0)
      voice = -1;
    else if (voice < 0 || voice >= ui->_voiceList->count())
      voice = 0;
    ui->_voiceList->setCurrentIndex(voice);
  }
  ui->_VoiceVolume->setValue(q.Int(QStringLiteral("VoiceVolume")));
  ui->_VoiceSpeed->setValue(q.Int(QStringLiteral("VoiceSpeed")));
  ui->_PlayCount->setValue(q.Int(QStringLiteral("PlayCount")));
  ui->_BGSound->setText(q.Str(QStringLiteral("BGSound")));
  ui->_BGSoundVolume->setValue(q.Int(QStringLiteral("BGSoundVolume")));
  ui->_IsHintSound->setChecked(q.Bool(QStringLiteral("IsHintSound")));
  ui->_chkBG->setChecked(q.Bool(QStringLiteral("IsBGSound")));
  ui->_contenttext->setPlainText(q.Str(QStringLiteral("contentText")));
  _chkBGClick();
  UpdateExportSound();
  ui->_contenttext->setFocus();
}

void TfrmFormVoice::SaveVoiceConfig() {
  TQuery q;
  q.Exec(QStringLiteral("update _VoiceConfig set Voice=?, VoiceVolume=?, VoiceSpeed=?, "
                        "PlayCount=?, IsBGSound=?, BGSound=?, BGSoundVolume=?, IsBGLoop=0, "
                        "IsHintSound=?, ContentText=?"),
         {ui->_voiceList->currentIndex(), ui->_VoiceVolume->value(), ui->_VoiceSpeed->value(),
          ui->_PlayCount->value(), ui->_chkBG->isChecked() ? 1 : 0, ui->_BGSound->text(),
          ui->_BGSoundVolume->value(), ui->_IsHintSound->isChecked() ? 1 : 0,
          ui->_contenttext->toPlainText()});
}

void TfrmFormVoice::_playClick() {
  if (!VoiceAvailable()) {
    Dialogs::Warning(this, QStringLiteral("找不到播放语音所需的语音动态库，请先安装语音库.\n") +
                               MakerSiteLine());
    return;
  }
  const QString text = ui->_contenttext->toPlainText().trimmed();
  if (text.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("没有播放内容."));
    ui->_contenttext->setFocus();
    return;
  }
  // A scheduled announcement speaking now is not talked over.
  if (TSpeechFloor::Instance().HeldBy(TSpeechFloor::THolder::Schedule)) {
    Dialogs::Warning(this,
                     QStringLiteral("定时语音正在播报,请等它播报完毕(或在主窗口停止它)再开始."));
    return;
  }
  if (!Dialogs::Ask(this, QStringLiteral("是否开始播报?"))) return;
  if (!TSpeechFloor::Instance().TryTake(TSpeechFloor::THolder::Instant)) {
    Dialogs::Warning(this,
                     QStringLiteral("定时语音正在播报,请等它播报完毕(或在主窗口停止它)再开始."));
    return;
  }
  LockForBroadcast();
  FAnnouncement->Start(text, AnnouncementSettings());
}

TAnnouncementSettings TfrmFormVoice::AnnouncementSettings() const {
  TAnnouncementSettings settings;
  settings.Voice = ui->_voiceList->currentIndex();
  settings.Volume = ui->_VoiceVolume->value();
  settings.Speed = ui->_VoiceSpeed->value();
  settings.Repetitions = ui->_PlayCount->value();
  // The chime gets a head start of about a second; a longer one sounds on under the speech.
  settings.Chime = !ChimeFile().isEmpty();
  settings.Background = BackgroundFile();
  settings.LoopBackground = true; // the music runs out: once more from its start
  settings.HeadStartMs = kChimeHeadStartMs;
  settings.VoiceAvailable = VoiceAvailable();
  return settings;
}

TSpeechWorkers &TfrmFormVoice::SpeechWorkers() const { return FAnnouncement->Workers(); }

void TfrmFormVoice::LockForBroadcast() {
  ui->_contenttext->setReadOnly(true);
  for (QWidget *w : {static_cast<QWidget *>(ui->_play), static_cast<QWidget *>(ui->_import),
                     static_cast<QWidget *>(ui->_export), static_cast<QWidget *>(ui->_voiceList),
                     static_cast<QWidget *>(ui->_chkBG), static_cast<QWidget *>(ui->_Select),
                     static_cast<QWidget *>(ui->_PlayCount)})
    w->setEnabled(false);
  ui->_pause->setEnabled(true);
  ui->_stop->setEnabled(true);
}

void TfrmFormVoice::UnlockAfterBroadcast() {
  ui->_play->setEnabled(true);
  ui->_pause->setEnabled(false);
  SetPauseButton(false);
  ui->_stop->setEnabled(false);
  ui->_contenttext->setReadOnly(false);
  for (QWidget *w : {static_cast<QWidget *>(ui->_import), static_cast<QWidget *>(ui->_export),
                     static_cast<QWidget *>(ui->_voiceList), static_cast<QWidget *>(ui->_chkBG),
                     static_cast<QWidget *>(ui->_PlayCount)})
    w->setEnabled(true);
  ui->_Select->setEnabled(ui->_chkBG->isChecked());
}

void TfrmFormVoice::SetPauseButton(bool paused) {
  FPaused = paused;
  ui->_pause->setText(paused ? QStringLiteral("继续播报") : QStringLiteral("暂停播报"));
  ui->_pause->setIcon(StdIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

void TfrmFormVoice::_stopClick() {
  // The floor is this window's while it broadcasts: the stop reaches its own speech only.
  FAnnouncement->Cancel();
  UnlockAfterBroadcast();
  // A scheduled announcement that fell due meanwhile starts now.
  TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Instant);
}

void TfrmFormVoice::_pauseClick() {
  if (!FPaused) {
    SetPauseButton(true);
    FAnnouncement->Pause();
  } else {
    SetPauseButton(false);
    FAnnouncement->Resume();
  }
  ui->_play->setEnabled(false);
  ui->_pause->setEnabled(true);
}

void TfrmFormVoice::_voiceListChange() {
  if (!VoiceAvailable() || ui->_voiceList->currentIndex() < 0) return;
  try {
    AnnouncementVoice().SetVoice(ui->_voiceList->currentIndex());
  } catch (const std::exception &) {
    // A voice the engine does not know: the next repetition reports it.
  }
}

void TfrmFormVoice::_VoiceVolumeChange() {
  if (VoiceAvailable()) AnnouncementVoice().SetVolume(ui->_VoiceVolume->value());
  FAnnouncement->Update(AnnouncementSettings()); // and the repetitions still to come
}

void TfrmFormVoice::_VoiceSpeedChange() {
  if (VoiceAvailable()) AnnouncementVoice().SetRate(ui->_VoiceSpeed->value());
  FAnnouncement->Update(AnnouncementSettings());
}

void TfrmFormVoice::_chkBGClick() {
  ui->_BGSound->setEnabled(ui->_chkBG->isChecked());
  ui->_Select->setEnabled(ui->_chkBG->isChecked() && !Broadcasting());
}

QString TfrmFormVoice::ChimeFile() const {
  const QString chime = SharePath + QStringLiteral("sound.wav");
  return ui->_IsHintSound->isChecked() && QFileInfo::exists(chime) ? chime : QString();
}

QString TfrmFormVoice::BackgroundFile() const {
  const QString music = ui->_BGSound->text();
  return ui->_chkBG->isChecked() && !music.isEmpty() && QFileInfo::exists(music) ? music
                                                                                 : QString();
}

void TfrmFormVoice::UpdateExportSound() {
  ui->_chkExportSound->setEnabled(!ChimeFile().isEmpty() || !BackgroundFile().isEmpty());
}

void TfrmFormVoice::_SelectClick() {
  QString patterns = kAudioMasks;
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  const QString filter = QStringLiteral("常见音频文件(%1) (%2)").arg(kAudioMasks, patterns);
  const QString path = Dialogs::OpenFileName(this, QStringLiteral("请选择"), {}, filter);
  if (!path.isEmpty()) ui->_BGSound->setText(path);
}

void TfrmFormVoice::_importClick() {
  const QString path = Dialogs::OpenFileName(this, QStringLiteral("导入文本"), {},
                                             QStringLiteral("文本格式 (*.txt)"));
  if (path.isEmpty()) return;
  if (Dialogs::MessageBox(this, QStringLiteral("是否要从文件导入?"), QStringLiteral("提示"),
                          Dialogs::Icon::Question,
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::No)
    return;
  TTextFile file;
  QString error;
  if (!ReadTextFile(path, file, &error)) {
    ShowError(this, error);
    return;
  }
  ui->_contenttext->setPlainText(file.Text);
}

void TfrmFormVoice::RzToolButton9Click() {
  if (!ui->_contenttext->isReadOnly()) ui->_contenttext->clear();
}

void TfrmFormVoice::RzToolButton4Click() {
  if (ui->_stop->isEnabled()) _stopClick();
  close();
}

void TfrmFormVoice::RzURLLabel1Click() {
  const QString base = ServerBase.trimmed();
  if (base.isEmpty()) return;
  ShellOpen(QUrl(IncludeTrailingPathDelimiter(base) + QStringLiteral("IndexQZ.htm")));
}

void TfrmFormVoice::_exportClick() {
  if (FExporting) return;
  if (!VoiceAvailable()) {
    Dialogs::Warning(this, QStringLiteral("找不到播放语音所需的语音动态库，请先安装语音库.\n") +
                               MakerSiteLine());
    return;
  }
  const QString text = ui->_contenttext->toPlainText();
  if (text.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("没有播报内容."));
    ui->_contenttext->setFocus();
    return;
  }
  UpdateExportSound(); // the chime or the music may have come or gone since
  // Qt's own dialog (in Chinese with the program's translations), so that the chosen filter
  // is known: it decides the format of a name given without an extension.
  auto *dialog = new QFileDialog(this, QStringLiteral("生成音频文件"));
  dialog->setObjectName(QStringLiteral("ExportFileDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilters({kMp3Filter, kWavFilter});
  // The replace question is asked here, of the name with its extension added, not by the
  // dialog of the name as typed.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString &file) {
    const QString target = ExportFileName(file, dialog->selectedNameFilter());
    if (QFileInfo::exists(target) &&
        !Dialogs::Ask(
            this, QStringLiteral("%1 已存在。\n要替换它吗?").arg(QDir::toNativeSeparators(target))))
      return;
    ExportTo(target);
  });
  dialog->open();
}

QString TfrmFormVoice::ExportFileName(const QString &chosen, const QString &filter) {
  // A name of its own audio kind keeps it; any other gets the chosen filter's extension.
  if (EndsWithAudioSuffix(chosen)) return chosen;
  return chosen + (filter == kWavFilter ? QStringLiteral(".wav") : QStringLiteral(".mp3"));
}

void TfrmFormVoice::ExportTo(const QString &fileName) {
  if (FExporting || fileName.isEmpty()) return;
  FExportFile = fileName;
  const QString text = ui->_contenttext->toPlainText();
  // With the option the file sounds like the broadcast; the files are the ones a
  // repetition would play now. (Asked before the window's input is taken.)
  UpdateExportSound();
  const bool withSound = ui->_chkExportSound->isEnabled() && ui->_chkExportSound->isChecked();
  FExporting = true;
  FExportCancelled = false;
  FExportClock.start();
  SetInputEnabled(false);
  ui->_ProcessBar->setRange(0, 0);
  ui->_ExportTimeLeft->setText(TimeLeftText(0, 0));
  ui->_ExportCancel->setEnabled(true);
  ui->_ProcessPanel->show();
  try {
    ISpeechVoice &voice = AnnouncementVoice();
    voice.SetVoice(ui->_voiceList->currentIndex());
    voice.SetVolume(ui->_VoiceVolume->value());
    voice.SetRate(ui->_VoiceSpeed->value());
  } catch (const std::exception &e) {
    FExporting = false;
    ui->_ProcessPanel->hide();
    SetInputEnabled(true);
    qWarning("Export voice set-up failed: %s", e.what());
    ShowError(this, QStringLiteral("无法正常加载语音库,不能生成音频文件."));
    emit ExportFinished(false);
    return;
  }
  // The file carries the date and time of its writing where the text asks for them.
  const QString spoken = FillPlaceholders(text, Clock::now());
  TBroadcastSound sound;
  sound.ChimeFile = ChimeFile();
  sound.BackgroundFile = BackgroundFile();
  sound.Repetitions = ui->_PlayCount->value();
  sound.HeadStartMs = kChimeHeadStartMs;
  // Written on the window's own worker; it reports progress and its end by the watcher's
  // queued signals and gives up when the future is cancelled (the window being destroyed).
  FExportWatcher->setFuture(QtConcurrent::run(
      FExportPool.get(), [spoken, fileName, withSound, sound](QPromise<TExportResult> &promise) {
        promise.setProgressRange(0, 100);
        TExportResult result;
        const auto progress = [&promise](int percent) {
          promise.setProgressValue(percent);
          return !promise.isCanceled();
        };
        if (withSound)
          result.Ok = WriteBroadcastFile(AnnouncementVoice(), spoken, fileName, sound,
                                         &result.Error, progress);
        else
          result.Ok = AnnouncementVoice().SpeakToFile(spoken, fileName, &result.Error, progress);
        promise.addResult(result);
      }));
}

void TfrmFormVoice::ExportProgressed(int percent) {
  if (!FExporting) return;
  if (ui->_ProcessBar->maximum() == 0 && percent > 0) ui->_ProcessBar->setRange(0, 100);
  ui->_ProcessBar->setValue(percent);
  if (!FExportCancelled)
    ui->_ExportTimeLeft->setText(TimeLeftText(FExportClock.elapsed(), percent));
  emit ExportProgress(percent);
}

QString TfrmFormVoice::TimeLeftText(qint64 elapsedMs, int percent) {
  // Less than a second or a percent gives no useful rate yet.
  if (percent <= 0 || elapsedMs < 1000) return QStringLiteral("剩余时间: 估算中...");
  if (percent >= 100) return QStringLiteral("剩余时间: 约 0 秒");
  const qint64 seconds = (elapsedMs * (100 - percent) / percent + 999) / 1000;
  if (seconds < 60) return QStringLiteral("剩余时间: 约 %1 秒").arg(seconds);
  if (seconds < 3600)
    return QStringLiteral("剩余时间: 约 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
  return QStringLiteral("剩余时间: 约 %1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

void TfrmFormVoice::CancelExport() {
  if (!FExporting || FExportCancelled) return;
  FExportCancelled = true;
  ui->_ExportCancel->setEnabled(false);
  ui->_ExportTimeLeft->setText(QStringLiteral("正在取消..."));
  // The writer sees it at its next progress report (a few tens of milliseconds; an MP3 encoder
  // first finishes what it holds, within two seconds), stops and drops its temporary file; the
  // watcher's finished signal then ends the export.
  FExportWatcher->cancel();
}

void TfrmFormVoice::ExportDone() {
  if (!FExporting) return;
  const QFuture<TExportResult> future = FExportWatcher->future();
  const TExportResult result = future.resultCount() > 0 ? future.result() : TExportResult{};
  FExporting = false;
  ui->_ProcessPanel->hide();
  SetInputEnabled(true);
  if (!result.Ok && FExportCancelled) {
    // The operator's own choice: the file was given up, nothing to say.
    qInfo("Export of %s cancelled", qPrintable(FExportFile));
  } else if (!result.Ok) {
    // The engine's own words go to the log; the operator reads what went wrong in Chinese.
    if (!result.Error.isEmpty()) qWarning("Export failed: %s", qPrintable(result.Error));
    ShowError(this, QStringLiteral("无法生成音频文件 %1,请检查文件夹是否存在并可写入.")
                        .arg(QDir::toNativeSeparators(FExportFile)));
  } else
    Dialogs::Info(this, QStringLiteral("完成生成音频文件,请确认."));
  emit ExportFinished(result.Ok);
}

void TfrmFormVoice::SetInputEnabled(bool enabled) {
  // The children's own enabled states come back with their panels.
  for (QWidget *w : {static_cast<QWidget *>(ui->RzToolbar1), ui->SettingsPanel, ui->BodyPanel})
    w->setEnabled(enabled);
}
