// Voice announcements in the main window: the voice catalogue, one repetition of an
// announcement (chime, background music, speech), the speech-done report and the stop.
#include "app/pMain.h"
#include "common/pPublic.h"
#include "common/pTextFile.h"
#include "data/pADOMain.h"
#include "engine/pEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "platform/pSpeechEngine.h"
#include "voice/pFormVoice.h"
#include "voice/pPlaceholders.h"
#include "voice/pShowContent.h"
#include "voice/pTPlayVoice.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {
QString MakerSiteLine() {
  return QStringLiteral("可到Marlune官网") + ServerBase + QStringLiteral("下载安装");
}
} // namespace

void TfrmMain::InitVoice() {
  connect(_ViewVoice, &QToolButton::clicked, this, &TfrmMain::_ViewVoiceClick, Qt::UniqueConnection);
  connect(_InsertPlayVoice, &QToolButton::clicked, this, &TfrmMain::_InsertPlayVoiceClick,
          Qt::UniqueConnection);
  _InsertPlayVoice->setEnabled(true);
  RzToolButton1->setEnabled(true);
  N25->setEnabled(true);

  _voiceList->clear();
  PlayData.VoiceAvailable = true;
  QString error;
  if (!SharedVoice().Init(&error)) {
    PlayData.VoiceAvailable = false;
    Dialogs::Warning(this, QStringLiteral("提示:检测到本机未安装语音库,请安装.(没有语音库将无法使用语音播报功能)\n") +
                               MakerSiteLine() + QStringLiteral("\nErr:") + error);
    return;
  }
  for (const TVoiceToken &v : SharedVoice().GetVoices()) _voiceList->addItem(v.Description);
}

void TfrmMain::LoadVoice(int itemId) {
  TQuery q;
  q.Exec(QStringLiteral("select * from _listvoice where uList=?"), {itemId});
  if (!q.Eof()) {
    int voice = q.Int(QStringLiteral("voice"));
    if (_voiceList->count() == 0) voice = -1;
    else if (voice > _voiceList->count() - 1) voice = 0;
    _voiceList->setCurrentIndex(voice);
  }
  _VoiceVolume->setValue(q.Eof() ? 0 : q.Int(QStringLiteral("VoiceVolume")));
  _VoiceSpeed->setValue(q.Eof() ? 0 : q.Int(QStringLiteral("VoiceSpeed")));
  _PlayCount->setValue(q.Eof() ? 0 : q.Int(QStringLiteral("PlayCount")));
  _BGSound->setText(q.Eof() ? QString() : q.Str(QStringLiteral("BGSound")));
  _IsHintSound->setChecked(!q.Eof() && q.Bool(QStringLiteral("IsHintSound")));
  _chkBG->setChecked(!q.Eof() && q.Bool(QStringLiteral("IsBGSound")));
}

void TfrmMain::StartAnnouncement(int row) {
  _contenttext->clear();
  _contenttext->show();
  const QString path = SubItem(row, 8);
  TTextFile file;
  if (QFileInfo(path).isFile() && ReadTextFile(path, file)) _contenttext->setPlainText(file.Text);
  LoadVoice(SubItem(row, 12).toInt());
  const QString text = _contenttext->toPlainText().trimmed();
  _contenttext->setPlainText(text);
  FVoiceActive = true;
  if (!text.isEmpty()) {
    FRepeatCount = 0;
    NewPlay(text);
  } else {
    EngineLog(QStringLiteral("announcement text missing or empty: ") + path);
  }
}

void TfrmMain::NewPlay(const QString &text) {
  const quint64 seq = ++FVoiceSeq;
  FSpeechPending = false;
  _StopPlay->setEnabled(true);
  const QString chime = AppPath + QStringLiteral("sound.wav");
  if (_IsHintSound->isChecked() && QFileInfo(chime).isFile()) {
    _MediaPlayer->StopAndClose();
    _MediaPlayer->FileName = chime;
    if (_MediaPlayer->Open()) _MediaPlayer->Play();
    Delay(1000);
    // A stop, the item's end or another item during the chime's head start ends this
    // repetition here: nothing more starts after the wait.
    if (seq != FVoiceSeq || !FVoiceActive) return;
  }
  const QString bg = _BGSound->text();
  if (_chkBG->isChecked() && QFileInfo(bg).isFile()) {
    _MediaPlayerBG->StopAndClose();
    _MediaPlayerBG->FileName = bg;
    if (_MediaPlayerBG->Open()) _MediaPlayerBG->Play();
  }
  if (!PlayData.VoiceAvailable) return;
  try {
    ISpeechVoice &voice = SharedVoice();
    voice.Disconnect();
    voice.SetVoice(std::max(0, _voiceList->currentIndex()));
    voice.SetVolume(_VoiceVolume->value());
    voice.SetRate(_VoiceSpeed->value());
    const QString spoken = FillPlaceholders(text, Clock::now());
    EngineLog(QStringLiteral("speak %1/%2: %3").arg(FRepeatCount + 1).arg(_PlayCount->value()).arg(spoken.left(80)));
    std::shared_ptr<ISpeech> speech = voice.Speak(spoken);
    FSpeechPending = true;
    TPlayVoiceThread::Start(std::move(speech), this, [this, seq] { SpeechDone(seq); });
  } catch (const std::exception &e) {
    Dialogs::Warning(this, QStringLiteral("无法正常加载语音库,请安装语音库.\n") + MakerSiteLine() +
                               QStringLiteral("\nErr2:") + QString::fromUtf8(e.what()));
  }
}

void TfrmMain::SpeechDone(quint64 seq) {
  // A report from a repetition that is no longer the current one (its item ended, another
  // item started, or a newer repetition runs) changes nothing.
  if (seq != FVoiceSeq || !FVoiceActive) {
    EngineLog(QStringLiteral("late speech-done report ignored"));
    return;
  }
  FSpeechPending = false;
  ++FRepeatCount;
  if (FRepeatCount < _PlayCount->value()) {
    const QString text = _contenttext->toPlainText();
    if (!text.isEmpty()) NewPlay(text);
  } else {
    StopPlay();
  }
}

void TfrmMain::VoiceStop() {
  // StopPlay empties and hides the text before it stops: then the item is ending anyway.
  const bool itemEnding = _contenttext->isHidden();
  FRepeatCount = _PlayCount->value();
  if (PlayData.VoiceAvailable) SharedVoice().Purge();
  _MediaPlayerBG->StopAndClose();
  _StopPlay->setEnabled(false);
  if (itemEnding || !FVoiceActive) {
    FVoiceActive = false;
    ++FVoiceSeq; // a report still on its way belongs to the ended item
    return;
  }
  // The stop button: the purged speech reports back and its report ends the item. With no
  // speech under way (during the chime, or when it could not start) end the item now.
  if (!FSpeechPending) {
    ++FVoiceSeq;
    StopPlay();
  }
}

void TfrmMain::_ViewVoiceClick() {
  const QList<QTreeWidgetItem *> selected = _RzListView->selectedItems();
  if (selected.isEmpty()) return;
  const int row = _RzListView->indexOfTopLevelItem(selected.first());
  if (SubItem(row, 10) != QLatin1String("3")) return;
  const QString path = SubItem(row, 8);
  if (!QFileInfo(path).isFile()) return;
  TfrmShowContent &editor = TfrmShowContent::Instance();
  if (editor.OpenFile(path)) editor.Execute();
}

void TfrmMain::_InsertPlayVoiceClick() {
  if (_MediaPlayer->IsOpen() && _MediaPlayer->Mode() == IMediaPlayer::mpPlaying) _MediaPlayer->Pause();
  TfrmFormVoice::Instance().Execute();
  if (_MediaPlayer->IsOpen() && _MediaPlayer->Mode() == IMediaPlayer::mpPaused) _MediaPlayer->Resume();
}

void TfrmMain::RzToolButton1Click() { TfrmFormVoice::Instance().Execute(); }
