#include "voice/pFormVoice.h"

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
template <class T> T *Named(T *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QIcon StdIcon(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

QToolButton *ToolButton(QWidget *parent, const char *name, const QString &caption,
                        const QIcon &icon) {
  auto *b = Named(new QToolButton(parent), name);
  b->setText(caption);
  b->setIcon(icon);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  return b;
}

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

TfrmFormVoice::TfrmFormVoice(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmFormVoice"));
  setWindowTitle(QStringLiteral("即时语音播报"));
  setWindowModality(Qt::ApplicationModal);
  BuildControls();
  SetColor();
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
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(4);

  RzToolbar1 = Named(new QToolBar(this), "RzToolbar1");
  _play =
      ToolButton(RzToolbar1, "_play", QStringLiteral("开始播报"), StdIcon(QStyle::SP_MediaPlay));
  _pause =
      ToolButton(RzToolbar1, "_pause", QStringLiteral("暂停播报"), StdIcon(QStyle::SP_MediaPause));
  _stop =
      ToolButton(RzToolbar1, "_stop", QStringLiteral("停止播报"), StdIcon(QStyle::SP_MediaStop));
  _import = ToolButton(RzToolbar1, "_import", QStringLiteral("导入文本"),
                       StdIcon(QStyle::SP_DialogOpenButton));
  _export = ToolButton(RzToolbar1, "_export", QStringLiteral("生成音频文件"),
                       StdIcon(QStyle::SP_DialogSaveButton));
  RzToolButton4 = ToolButton(RzToolbar1, "RzToolButton4", QStringLiteral("关闭"),
                             StdIcon(QStyle::SP_DialogCloseButton));
  for (QToolButton *b : {_play, _pause, _stop, _import, _export})
    RzToolbar1->addWidget(b);
  RzToolbar1->addSeparator();
  RzToolbar1->addWidget(RzToolButton4);
  _pause->setEnabled(false);
  _stop->setEnabled(false);
  root->addWidget(RzToolbar1);

  auto *settings = FSettingsPanel = new QWidget(this);
  auto *grid = new QGridLayout(settings);
  _voiceList = Named(new QComboBox(settings), "_voiceList");
  _voiceList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _voiceList->setMinimumContentsLength(24);
  RzURLLabel1 = Named(new QLabel(settings), "RzURLLabel1");
  RzURLLabel1->setText(QStringLiteral("<a href=\"#\">下载更多</a>"));
  RzURLLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  _VoiceVolume = Named(new QSpinBox(settings), "_VoiceVolume");
  _VoiceVolume->setRange(0, 100);
  _VoiceVolume->setValue(100);
  _VoiceSpeed = Named(new QSpinBox(settings), "_VoiceSpeed");
  _VoiceSpeed->setRange(-10, 10);
  _VoiceSpeed->setValue(0);
  _PlayCount = Named(new QSpinBox(settings), "_PlayCount");
  _PlayCount->setRange(1, 999);
  _PlayCount->setValue(1);
  _chkBG = Named(new QCheckBox(QStringLiteral("背景音乐:"), settings), "_chkBG");
  _BGSound = Named(new QLineEdit(settings), "_BGSound");
  _BGSound->setReadOnly(true);
  _BGSound->setEnabled(false);
  _Select = Named(new QToolButton(settings), "_Select");
  _Select->setText(QStringLiteral("选择"));
  _Select->setEnabled(false);
  _BGSoundVolumeLabel = Named(new QLabel(QStringLiteral("背景音乐音量:"), settings), "Label5");
  _BGSoundVolume = Named(new QSpinBox(settings), "_BGSoundVolume");
  _BGSoundVolume->setRange(0, 100);
  _BGSoundVolume->setValue(30);
  _BGSoundVolumeLabel->hide();
  _BGSoundVolume->hide();
  _IsHintSound =
      Named(new QCheckBox(QStringLiteral("报播前播放提示音乐"), settings), "_IsHintSound");
  _IsHintSound->setChecked(true);
  _chkExportSound =
      Named(new QCheckBox(QStringLiteral("生成音频文件时包含提示音和背景音乐"), settings),
            "_chkExportSound");
  _chkExportSound->setToolTip(
      QStringLiteral("音频文件按播报的样子生成: 每次先放提示音, 约1秒后开始语音, 背景音乐"
                     "衬在语音下面, 按播放次数重复."));
  _chkExportSound->setChecked(false);

  grid->addWidget(new QLabel(QStringLiteral("语音库:"), settings), 0, 0);
  grid->addWidget(_voiceList, 0, 1, 1, 3);
  grid->addWidget(RzURLLabel1, 0, 4);
  grid->addWidget(new QLabel(QStringLiteral("语音音量:"), settings), 1, 0);
  grid->addWidget(_VoiceVolume, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("语速:"), settings), 1, 2);
  grid->addWidget(_VoiceSpeed, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("播放次数:"), settings), 2, 0);
  grid->addWidget(_PlayCount, 2, 1);
  grid->addWidget(_IsHintSound, 2, 2, 1, 3);
  grid->addWidget(_chkBG, 3, 0);
  grid->addWidget(_BGSound, 3, 1, 1, 3);
  grid->addWidget(_Select, 3, 4);
  grid->addWidget(_BGSoundVolumeLabel, 4, 0);
  grid->addWidget(_BGSoundVolume, 4, 1);
  grid->addWidget(_chkExportSound, 5, 0, 1, 5);
  root->addWidget(settings);

  auto *body = FBodyPanel = new QWidget(this);
  auto *bodyLayout = new QVBoxLayout(body);
  bodyLayout->addWidget(new QLabel(QStringLiteral(" 播报内容:"), body));
  _contenttext = Named(new QPlainTextEdit(body), "_contenttext");
  bodyLayout->addWidget(_contenttext, 1);
  RzToolButton9 = Named(new QToolButton(body), "RzToolButton9");
  RzToolButton9->setText(QStringLiteral("清除播报内容"));
  auto *clearRow = new QHBoxLayout();
  clearRow->addStretch(1);
  clearRow->addWidget(RzToolButton9);
  bodyLayout->addLayout(clearRow);
  root->addWidget(body, 1);

  _ProcessPanel = Named(new QFrame(this), "_ProcessPanel");
  _ProcessPanel->setFrameShape(QFrame::StyledPanel);
  auto *panelLayout = new QHBoxLayout(_ProcessPanel);
  _ProcessBar = Named(new QProgressBar(_ProcessPanel), "_ProcessBar");
  _ProcessBar->setRange(0, 0); // a running animation until the writer reports progress
  _ProcessBar->setTextVisible(false);
  _ProcessBar->setMaximumWidth(80);
  panelLayout->addWidget(_ProcessBar);
  panelLayout->addWidget(new QLabel(QStringLiteral("正在生成音频文件,请稍等..."), _ProcessPanel),
                         1);
  _ProcessPanel->hide();
  root->addWidget(_ProcessPanel);

  // Wide enough for the whole tool bar: the close button must not hide behind its overflow.
  resize(std::max(560, RzToolbar1->sizeHint().width() + 8), 460);

  connect(_play, &QToolButton::clicked, this, &TfrmFormVoice::_playClick);
  connect(_pause, &QToolButton::clicked, this, &TfrmFormVoice::_pauseClick);
  connect(_stop, &QToolButton::clicked, this, &TfrmFormVoice::_stopClick);
  connect(_import, &QToolButton::clicked, this, &TfrmFormVoice::_importClick);
  connect(_export, &QToolButton::clicked, this, &TfrmFormVoice::_exportClick);
  connect(RzToolButton4, &QToolButton::clicked, this, &TfrmFormVoice::RzToolButton4Click);
  connect(RzToolButton9, &QToolButton::clicked, this, &TfrmFormVoice::RzToolButton9Click);
  connect(_Select, &QToolButton::clicked, this, &TfrmFormVoice::_SelectClick);
  connect(RzURLLabel1, &QLabel::linkActivated, this, &TfrmFormVoice::RzURLLabel1Click);
  connect(_voiceList, &QComboBox::currentIndexChanged, this, &TfrmFormVoice::_voiceListChange);
  connect(_VoiceVolume, &QSpinBox::valueChanged, this, &TfrmFormVoice::_VoiceVolumeChange);
  connect(_VoiceSpeed, &QSpinBox::valueChanged, this, &TfrmFormVoice::_VoiceSpeedChange);
  connect(_chkBG, &QCheckBox::clicked, this, &TfrmFormVoice::_chkBGClick);
  connect(_chkBG, &QCheckBox::toggled, this, &TfrmFormVoice::UpdateExportSound);
  connect(_IsHintSound, &QCheckBox::toggled, this, &TfrmFormVoice::UpdateExportSound);
  connect(_BGSound, &QLineEdit::textChanged, this, &TfrmFormVoice::UpdateExportSound);
}

void TfrmFormVoice::SetColor() {
  RzToolbar1->setStyleSheet(
      QStringLiteral("QToolButton:hover { background-color: rgb(185,200,229); border: 1px solid "
                     "rgb(48,93,184); }"));
}

QString TfrmFormVoice::MakerSiteLine() const {
  return QStringLiteral("可到Marlune官网") + ServerBase + QStringLiteral("下载安装");
}

bool TfrmFormVoice::Broadcasting() const { return _stop->isEnabled(); }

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
  const QSignalBlocker b1(_voiceList), b2(_VoiceVolume), b3(_VoiceSpeed);
  _voiceList->clear();
  if (VoiceAvailable())
    for (const TVoiceToken &v : AnnouncementVoice().GetVoices())
      _voiceList->addItem(v.Description);
  _contenttext->clear();
  RzURLLabel1->setEnabled(!ServerBase.trimmed().isEmpty());
  TQuery q;
  q.Exec(QStringLiteral("select * from _VoiceConfig"));
  if (!q.Eof()) {
    int voice = q.Int(QStringLiteral("voice"));
    if (_voiceList->count() == 0)
      voice = -1;
    else if (voice < 0 || voice >= _voiceList->count())
      voice = 0;
    _voiceList->setCurrentIndex(voice);
  }
  _VoiceVolume->setValue(q.Int(QStringLiteral("VoiceVolume")));
  _VoiceSpeed->setValue(q.Int(QStringLiteral("VoiceSpeed")));
  _PlayCount->setValue(q.Int(QStringLiteral("PlayCount")));
  _BGSound->setText(q.Str(QStringLiteral("BGSound")));
  _BGSoundVolume->setValue(q.Int(QStringLiteral("BGSoundVolume")));
  _IsHintSound->setChecked(q.Bool(QStringLiteral("IsHintSound")));
  _chkBG->setChecked(q.Bool(QStringLiteral("IsBGSound")));
  _contenttext->setPlainText(q.Str(QStringLiteral("contentText")));
  _chkBGClick();
  UpdateExportSound();
  _contenttext->setFocus();
}

void TfrmFormVoice::SaveVoiceConfig() {
  TQuery q;
  q.Exec(QStringLiteral("update _VoiceConfig set Voice=?, VoiceVolume=?, VoiceSpeed=?, "
                        "PlayCount=?, IsBGSound=?, BGSound=?, BGSoundVolume=?, IsBGLoop=0, "
                        "IsHintSound=?, ContentText=?"),
         {_voiceList->currentIndex(), _VoiceVolume->value(), _VoiceSpeed->value(),
          _PlayCount->value(), _chkBG->isChecked() ? 1 : 0, _BGSound->text(),
          _BGSoundVolume->value(), _IsHintSound->isChecked() ? 1 : 0, _contenttext->toPlainText()});
}

void TfrmFormVoice::_playClick() {
  if (!VoiceAvailable()) {
    Dialogs::Warning(this, QStringLiteral("找不到播放语音所需的语音动态库，请先安装语音库.\n") +
                               MakerSiteLine());
    return;
  }
  const QString text = _contenttext->toPlainText().trimmed();
  if (text.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("没有播放内容."));
    _contenttext->setFocus();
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
  settings.Voice = _voiceList->currentIndex();
  settings.Volume = _VoiceVolume->value();
  settings.Speed = _VoiceSpeed->value();
  settings.Repetitions = _PlayCount->value();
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
  _contenttext->setReadOnly(true);
  for (QWidget *w : {static_cast<QWidget *>(_play), static_cast<QWidget *>(_import),
                     static_cast<QWidget *>(_export), static_cast<QWidget *>(_voiceList),
                     static_cast<QWidget *>(_chkBG), static_cast<QWidget *>(_Select),
                     static_cast<QWidget *>(_PlayCount)})
    w->setEnabled(false);
  _pause->setEnabled(true);
  _stop->setEnabled(true);
}

void TfrmFormVoice::UnlockAfterBroadcast() {
  _play->setEnabled(true);
  _pause->setEnabled(false);
  SetPauseButton(false);
  _stop->setEnabled(false);
  _contenttext->setReadOnly(false);
  for (QWidget *w : {static_cast<QWidget *>(_import), static_cast<QWidget *>(_export),
                     static_cast<QWidget *>(_voiceList), static_cast<QWidget *>(_chkBG),
                     static_cast<QWidget *>(_PlayCount)})
    w->setEnabled(true);
  _Select->setEnabled(_chkBG->isChecked());
}

void TfrmFormVoice::SetPauseButton(bool paused) {
  FPaused = paused;
  _pause->setText(paused ? QStringLiteral("继续播报") : QStringLiteral("暂停播报"));
  _pause->setIcon(StdIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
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
  _play->setEnabled(false);
  _pause->setEnabled(true);
}

void TfrmFormVoice::_voiceListChange() {
  if (!VoiceAvailable() || _voiceList->currentIndex() < 0) return;
  try {
    AnnouncementVoice().SetVoice(_voiceList->currentIndex());
  } catch (const std::exception &) {
    // A voice the engine does not know: the next repetition reports it.
  }
}

void TfrmFormVoice::_VoiceVolumeChange() {
  if (VoiceAvailable()) AnnouncementVoice().SetVolume(_VoiceVolume->value());
  FAnnouncement->Update(AnnouncementSettings()); // and the repetitions still to come
}

void TfrmFormVoice::_VoiceSpeedChange() {
  if (VoiceAvailable()) AnnouncementVoice().SetRate(_VoiceSpeed->value());
  FAnnouncement->Update(AnnouncementSettings());
}

void TfrmFormVoice::_chkBGClick() {
  _BGSound->setEnabled(_chkBG->isChecked());
  _Select->setEnabled(_chkBG->isChecked() && !Broadcasting());
}

QString TfrmFormVoice::ChimeFile() const {
  const QString chime = AppPath + QStringLiteral("sound.wav");
  return _IsHintSound->isChecked() && QFileInfo::exists(chime) ? chime : QString();
}

QString TfrmFormVoice::BackgroundFile() const {
  const QString music = _BGSound->text();
  return _chkBG->isChecked() && !music.isEmpty() && QFileInfo::exists(music) ? music : QString();
}

void TfrmFormVoice::UpdateExportSound() {
  _chkExportSound->setEnabled(!ChimeFile().isEmpty() || !BackgroundFile().isEmpty());
}

void TfrmFormVoice::_SelectClick() {
  QString patterns = kAudioMasks;
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  const QString filter = QStringLiteral("常见音频文件(%1) (%2)").arg(kAudioMasks, patterns);
  const QString path = Dialogs::OpenFileName(this, QStringLiteral("请选择"), {}, filter);
  if (!path.isEmpty()) _BGSound->setText(path);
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
  _contenttext->setPlainText(file.Text);
}

void TfrmFormVoice::RzToolButton9Click() {
  if (!_contenttext->isReadOnly()) _contenttext->clear();
}

void TfrmFormVoice::RzToolButton4Click() {
  if (_stop->isEnabled()) _stopClick();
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
  const QString text = _contenttext->toPlainText();
  if (text.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("没有播报内容."));
    _contenttext->setFocus();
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
  connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString &file) {
    ExportTo(ExportFileName(file, dialog->selectedNameFilter()));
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
  const QString text = _contenttext->toPlainText();
  // With the option the file sounds like the broadcast; the files are the ones a
  // repetition would play now. (Asked before the window's input is taken.)
  UpdateExportSound();
  const bool withSound = _chkExportSound->isEnabled() && _chkExportSound->isChecked();
  FExporting = true;
  SetInputEnabled(false);
  _ProcessBar->setRange(0, 0);
  _ProcessPanel->show();
  try {
    ISpeechVoice &voice = AnnouncementVoice();
    voice.SetVoice(_voiceList->currentIndex());
    voice.SetVolume(_VoiceVolume->value());
    voice.SetRate(_VoiceSpeed->value());
  } catch (const std::exception &e) {
    FExporting = false;
    _ProcessPanel->hide();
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
  sound.Repetitions = _PlayCount->value();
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
  if (_ProcessBar->maximum() == 0 && percent > 0) _ProcessBar->setRange(0, 100);
  _ProcessBar->setValue(percent);
  emit ExportProgress(percent);
}

void TfrmFormVoice::ExportDone() {
  if (!FExporting) return;
  const QFuture<TExportResult> future = FExportWatcher->future();
  const TExportResult result = future.resultCount() > 0 ? future.result() : TExportResult{};
  FExporting = false;
  _ProcessPanel->hide();
  SetInputEnabled(true);
  if (!result.Ok) {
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
  for (QWidget *w : {static_cast<QWidget *>(RzToolbar1), FSettingsPanel, FBodyPanel})
    w->setEnabled(enabled);
}
