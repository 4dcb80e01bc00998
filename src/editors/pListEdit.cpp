/*
 * Edits one schedule item of a play sheet together with its voice settings, and saves both with a
 * single Schedule().SaveItem call. The type index decides the rest: 0 is one audio file, 1 a song
 * list, 2 a folder and 3 an announcement text file, and GetPlayModeList switches the panels, play
 * modes and buttons to match. OpenNew or OpenExisting fills the fields and records a voice index,
 * which FormShow applies once it has filled the voice list. FormShow then clears the modified
 * flag, so only later edits count. Closing with unsaved edits asks about saving first.
 */
#include "editors/pListEdit.h"
#include "ui_pListEdit.h"

#include "common/pPublic.h"
#include "data/pSchedule.h"
#include "editors/pEditorsUi.h"
#include "editors/pSelectList.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "platform/pSpeechEngine.h"
#include "platform/pTimeEntry.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>

namespace {
QString AudioFilter() {
  // The masks appear twice: as given in the label, and with semicolons turned into the spaces file
  // dialogs expect between patterns, so masks such as "*.mp3;*.wav" give "常见音频文件(*.mp3;*.wav)
  // (*.mp3 *.wav)".
  QString patterns = kAudioMasks;
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  return QStringLiteral("常见音频文件(%1) (%2)").arg(kAudioMasks, patterns);
}
const QString kTextFilter = QStringLiteral("文本文件(*.txt) (*.txt)");
} // namespace

TfrmListEdit::TfrmListEdit(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmListEdit>()) {
  ui->setupUi(this);
  setAcceptDrops(true);
  ui->_value->setStyleSheet(QStringLiteral("QLineEdit { background: palette(tool-tip-base); }"));
  ui->_noselect->setStyleSheet(QStringLiteral("QLabel { color: gray; }"));
  // The hint label must get mouse events, so that a double-click on it reaches eventFilter and
  // opens the chooser, just as on the value box.
  ui->_noselect->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  ui->_value->installEventFilter(this);
  ui->_noselect->installEventFilter(this);
  ui->_BGSound->installEventFilter(this);
  ui->_stime->installEventFilter(this);
  ui->_etime->installEventFilter(this);
  // These fields are filtered only for Enter, which eventFilter turns into a move to the next
  // field.
  for (QWidget *w : {static_cast<QWidget *>(ui->_name), static_cast<QWidget *>(ui->_type),
                     static_cast<QWidget *>(ui->_playmode), static_cast<QWidget *>(ui->_sndvolume)})
    w->installEventFilter(this);

  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmListEdit::RzToolButton1Click);
  connect(ui->RzToolButton2, &QToolButton::clicked, this, &TfrmListEdit::RzToolButton2Click);
  connect(ui->_GroupAdmin, &QPushButton::clicked, this, &TfrmListEdit::_GroupAdminClick);
  connect(ui->_MusicAdmin, &QPushButton::clicked, this, &TfrmListEdit::_MusicAdminClick);
  connect(ui->_NewText, &QPushButton::clicked, this, &TfrmListEdit::_NewTextClick);
  // activated fires only on the user's choice, not on setCurrentIndex, so OpenExisting can set the
  // type without _typeChange clearing the loaded value.
  connect(ui->_type, &QComboBox::activated, this, &TfrmListEdit::_typeChange);
  connect(ui->_PlayStop, &QCheckBox::clicked, this, &TfrmListEdit::_PlayStopClick);
  connect(ui->_chkBG, &QCheckBox::clicked, this, &TfrmListEdit::_chkBGClick);
  connect(ui->_Select, &QPushButton::clicked, this, &TfrmListEdit::_SelectClick);
  connect(ui->_stime, &TTimeEdit::editingFinished, this, &TfrmListEdit::settimelength);
  connect(ui->_etime, &TTimeEdit::editingFinished, this, &TfrmListEdit::settimelength);
  connect(ui->_value, &QLineEdit::textChanged, this,
          [this](const QString &t) { ui->_value->setToolTip(t); });
  // What marks the item as changed.
  connect(ui->_name, &QLineEdit::textEdited, this, &TfrmListEdit::SetModified);
  connect(ui->_stime, &TTimeEdit::timeChanged, this, &TfrmListEdit::SetModified);
  connect(ui->_etime, &TTimeEdit::timeChanged, this, &TfrmListEdit::SetModified);
  connect(ui->_playmode, &QComboBox::activated, this, &TfrmListEdit::SetModified);
  // valueChanged also fires for values set in code by OpenNew and OpenExisting; FormShow clears
  // the flag after showing to undo those.
  for (QSpinBox *s : {ui->_sndvolume, ui->_VoiceVolume, ui->_VoiceSpeed, ui->_PlayCount})
    connect(s, &QSpinBox::valueChanged, this, &TfrmListEdit::SetModified);
  connect(ui->_IsHintSound, &QCheckBox::clicked, this, &TfrmListEdit::SetModified);
  connect(ui->_Audition, &QToolButton::clicked, this, &TfrmListEdit::AuditionPlay);
  connect(ui->_AuditionStop, &QToolButton::clicked, this, &TfrmListEdit::AuditionStop);
  // Starts with the audio-file layout, the type OpenNew selects.
  GetPlayModeList(0);
}

TfrmListEdit::~TfrmListEdit() {
  // Any audition is stopped before the window's parts are destroyed.
  AuditionStop();
  // A time field reports the end of editing when it loses the focus, also while the window's
  // widgets are being destroyed, when this window is already gone.
  ui->_stime->disconnect(this);
  ui->_etime->disconnect(this);
}

TfrmSelectList &TfrmListEdit::SongListWindow() {
  if (!FSelectList) {
    FSelectList = new TfrmSelectList(this);
    FSelectList->setObjectName(QStringLiteral("frmSelectList"));
  }
  return *FSelectList;
}

void TfrmListEdit::SetValue(const QString &value) {
  ui->_value->setText(value);
  ui->_noselect->setVisible(value.isEmpty());
}

void TfrmListEdit::SelectVoice(int v) { FPendingVoice = v; }

void TfrmListEdit::OpenNew() {
  setWindowTitle(QStringLiteral("添加播放单内容"));
  ui->_name->clear();
  ui->_stime->setTime(QTime(0, 0, 0));
  ui->_etime->setTime(QTime(0, 0, 0));
  ui->_timelength->setText(QStringLiteral("00:00:00"));
  ui->_type->setCurrentIndex(0);
  GetPlayModeList(0);
  SetValue(QString());
  SetTag(this, 0);
  // Only recorded here; FormShow applies it after filling the voice list. -1 selects no voice when
  // GetVoices returns none.
  SelectVoice(SharedVoice().GetVoices().isEmpty() ? -1 : 0);
  ui->_VoiceVolume->setValue(100);
  ui->_VoiceSpeed->setValue(0);
  ui->_PlayCount->setValue(1);
  ui->_chkBG->setChecked(false);
  ui->_BGSound->clear();
  ui->_BGSound->setEnabled(false);
  ui->_Select->setEnabled(false);
  ui->_IsHintSound->setChecked(true);
}

void TfrmListEdit::OpenExisting(const TScheduleItem &row, const QString &durationText) {
  setWindowTitle(QStringLiteral("修改播放单内容"));
  ui->_name->setText(row.Name);
  ui->_stime->setTime(QTime::fromString(row.StartTime, QStringLiteral("hh:mm:ss")));
  ui->_etime->setTime(QTime::fromString(row.EndTime, QStringLiteral("hh:mm:ss")));
  ui->_PlayStop->setChecked(row.Isetime);
  ui->_timelength->setText(durationText);
  ui->_sndvolume->setValue(row.Volume);
  SetValue(row.Value);
  ui->_noselect->setVisible(false);
  ui->_type->setCurrentIndex(row.Type);
  GetPlayModeList(row.Type);
  // A stored mode beyond the modes of this type selects none; e.g. mode 2 on an audio-file item,
  // which lists two modes, gives -1.
  ui->_playmode->setCurrentIndex(row.Mode < ui->_playmode->count() ? row.Mode : -1);
  SetTag(this, row.Id);
  TItemVoice v;
  Editors::Guarded(this, [&] { v = Schedule().Voice(row.Id); });
  const int voices = int(SharedVoice().GetVoices().size());
  // A missing voice record, an empty voice list or a negative voice selects none, and an index
  // past the end falls back to the first voice: with 3 voices, stored 5 gives 0 and stored 2 stays
  // 2.
  if (!v.Exists || voices == 0 || v.Voice < 0)
    SelectVoice(-1);
  else
    SelectVoice(v.Voice >= voices ? 0 : v.Voice);
  ui->_VoiceVolume->setValue(v.VoiceVolume);
  ui->_VoiceSpeed->setValue(v.VoiceSpeed);
  ui->_PlayCount->setValue(v.PlayCount);
  ui->_BGSound->setText(v.BGSound);
  ui->_BGSoundVolume->setValue(v.BGSoundVolume);
  ui->_IsHintSound->setChecked(v.IsHintSound);
  ui->_chkBG->setChecked(v.IsBGSound);
  ui->_BGSound->setEnabled(v.IsBGSound);
  ui->_Select->setEnabled(v.IsBGSound);
}

void TfrmListEdit::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmListEdit::FormShow() {
  ui->_voiceList->clear();
  for (const TVoiceToken &t : SharedVoice().GetVoices())
    ui->_voiceList->addItem(t.Description);
  // A recorded index that the current voice list cannot hold selects nothing.
  ui->_voiceList->setCurrentIndex(FPendingVoice < ui->_voiceList->count() ? FPendingVoice : -1);
  ui->_name->setFocus();
  // Filling the fields before showing fired change signals that set the flag; clearing it here
  // makes only the user's edits count.
  FModified = false;
}

void TfrmListEdit::GetPlayModeList(int type) {
  ui->_playmode->clear();
  if (type == 0) {
    ui->_playmode->addItems({QStringLiteral("单曲播放"), QStringLiteral("单曲循环")});
    ui->_MusicAdmin->setVisible(false);
    ui->_Panel1->setVisible(true);
    ui->_Panel2->setVisible(false);
    ui->_PlayStop->setVisible(false);
    ui->_etime->setEnabled(true);
  } else if (type == 3) {
    // The end time is enabled only while _PlayStop is unchecked.
    ui->_Panel1->setVisible(false);
    ui->_Panel2->setVisible(true);
    ui->_MusicAdmin->setText(QStringLiteral("查看编辑播报内容"));
    ui->_MusicAdmin->setVisible(true);
    ui->_PlayStop->setVisible(true);
    ui->_etime->setEnabled(!ui->_PlayStop->isChecked());
  } else {
    ui->_Panel1->setVisible(true);
    ui->_Panel2->setVisible(false);
    ui->_MusicAdmin->setText(QStringLiteral("歌曲列表管理"));
    // The song list manager button is shown only for song lists; folders get the same panel
    // without it.
    ui->_MusicAdmin->setVisible(type == 1);
    ui->_playmode->addItems({QStringLiteral("随机播放"), QStringLiteral("顺序播放"),
                             QStringLiteral("顺序循环"), QStringLiteral("随机单曲")});
    ui->_PlayStop->setVisible(false);
    ui->_etime->setEnabled(true);
  }
  ui->Label3->setEnabled(ui->_etime->isEnabled());
  // Announcements list no modes, so the selection becomes -1, which Save then stores as the mode.
  ui->_playmode->setCurrentIndex(ui->_playmode->count() > 0 ? 0 : -1);
  ui->_NewText->setVisible(type == 3);
  const bool audio = type == 0;
  ui->_Audition->setVisible(audio);
  ui->_AuditionStop->setVisible(audio);
  // Only audio files can be auditioned, so any other type stops a running audition.
  if (!audio) AuditionStop();
}

void TfrmListEdit::_typeChange() {
  AuditionStop();
  GetPlayModeList(ui->_type->currentIndex());
  // The old value belongs to the previous type, so it is cleared. The duration is recomputed
  // because the end time may have been enabled or disabled.
  SetValue(QString());
  SetModified();
  settimelength();
}

void TfrmListEdit::_GroupAdminClick() {
  // Marked modified even if the chooser is then cancelled.
  SetModified();
  QString chosen;
  bool taken = false;
  switch (ui->_type->currentIndex()) {
  case 0:
    chosen = Dialogs::OpenFileName(this, QStringLiteral("请选择"), {}, AudioFilter());
    taken = !chosen.isEmpty() && QFileInfo(chosen).isFile();
    break;
  case 1: {
    TfrmSelectList &w = SongListWindow();
    // Cleared first so that an earlier choice is not taken again. Prepare gets 0 here, while
    // _MusicAdminClick passes 1.
    w.ChosenName.clear();
    w.Prepare(0, QStringLiteral("选择歌曲列表"));
    if (w.exec() == QDialog::Accepted) {
      chosen = w.ChosenName;
      taken = true;
    }
    break;
  }
  case 2:
    chosen = Dialogs::FolderName(this, QStringLiteral("请选择"), {});
    taken = !chosen.isEmpty();
    break;
  case 3:
    chosen = Dialogs::OpenFileName(this, QStringLiteral("请选择"), {}, kTextFilter);
    taken = !chosen.isEmpty() && QFileInfo(chosen).isFile();
    break;
  default:
    break;
  }
  // A cancelled or unusable choice keeps the previous value, and the hint then follows whatever
  // the value box holds.
  if (taken) {
    AuditionStop();
    ui->_value->setText(chosen);
  }
  ui->_noselect->setVisible(ui->_value->text().isEmpty());
}

void TfrmListEdit::_MusicAdminClick() {
  if (ui->_type->currentIndex() == 3) {
    const QString path = ui->_value->text();
    if (!QFileInfo(path).isFile()) return;
    // Nothing opens when no text editor hook is set or the file does not exist.
    if (const auto &hook = Editors::VoiceTextEditorHook()) hook(this, path);
    return;
  }
  TfrmSelectList &w = SongListWindow();
  w.Prepare(1, QStringLiteral("歌曲列表管理"));
  w.exec();
}

void TfrmListEdit::_NewTextClick() {
  QString path = Dialogs::SaveFileName(this, QStringLiteral("新建播报内容"), {}, kTextFilter);
  if (path.isEmpty()) return;
  // A name without an extension gets ".txt", so "news" becomes "news.txt".
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".txt");
  if (!QFileInfo::exists(path)) {
    QFile file(path);
    // NewOnly makes the open fail rather than truncate, so a file that appeared after the
    // existence check is not emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      Dialogs::Warning(this, QStringLiteral("无法新建文件 %1\n%2").arg(path, file.errorString()));
      return;
    }
  } else if (!QFileInfo(path).isFile()) {
    // An existing path that is a folder is refused; an existing file is taken as it is.
    Dialogs::Warning(this, QStringLiteral("无法新建文件 %1").arg(path));
    return;
  }
  // The absolute path is stored, so the item does not depend on the working directory.
  path = QFileInfo(path).absoluteFilePath();
  SetModified();
  SetValue(path);
  if (const auto &hook = Editors::VoiceTextEditorHook()) hook(this, path);
}

void TfrmListEdit::_PlayStopClick() {
  if (!ui->_PlayStop->isHidden()) {
    ui->_etime->setEnabled(!ui->_PlayStop->isChecked());
    if (ui->_PlayStop->isChecked()) {
      // Resetting the time fires timeChanged, which sets the flag. The earlier state is restored
      // so the reset alone does not count as an edit.
      const bool was = FModified;
      ui->_etime->setTime(QTime(0, 0, 0));
      FModified = was;
    }
  } else {
    // While the box is hidden, for every type but 3, it never disables the end time.
    ui->_etime->setEnabled(true);
  }
  ui->Label3->setEnabled(ui->_etime->isEnabled());
  settimelength();
}

void TfrmListEdit::_chkBGClick() {
  SetModified();
  ui->_BGSound->setEnabled(ui->_chkBG->isChecked());
  ui->_Select->setEnabled(ui->_chkBG->isChecked());
}

void TfrmListEdit::_SelectClick() {
  SetModified();
  const QString path = Dialogs::OpenFileName(this, QStringLiteral("请选择"), {}, AudioFilter());
  if (!path.isEmpty()) ui->_BGSound->setText(path);
}

void TfrmListEdit::settimelength() {
  // This text needs both a disabled end time and a checked box. A check left over from type 3 on
  // another type has the end time enabled, so a duration is shown.
  if (!ui->_etime->isEnabled() && ui->_PlayStop->isChecked()) {
    ui->_timelength->setText(QStringLiteral("播报完停止"));
    return;
  }
  const QTime a = ui->_stime->time(), b = ui->_etime->time();
  // If either time is invalid, the previous text stays.
  if (a.isValid() && b.isValid())
    ui->_timelength->setText(
        Editors::ItemDurationText(Editors::StoredTime(a), Editors::StoredTime(b), 0, false));
}

bool TfrmListEdit::Save() {
  const QString name = ui->_name->text().trimmed();
  if (name.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请输入名称."));
    ui->_name->setFocus();
    return false;
  }
  // Without CurrentSheet, sheet 0 is used, and the existence check below decides on it.
  const int sheet = CurrentSheet ? CurrentSheet() : 0;
  const int tag = Tag(this);
  int count = 0;
  bool sheetExists = false;
  // Both queries run in one guarded call; if it fails, nothing further is checked and nothing is
  // saved.
  if (!Editors::Guarded(this, [&] {
        sheetExists = Schedule().PlaySheetExists(sheet);
        count = Schedule().CountItemsNamed(sheet, name, tag);
      }))
    return false;
  // The play sheet may have been deleted meanwhile: nothing is saved into a play sheet that
  // no longer exists.
  if (!sheetExists) {
    Dialogs::Warning(this, QStringLiteral("请选择播放单."));
    return false;
  }
  if (count > 0) {
    Dialogs::Warning(this,
                     QStringLiteral("名称:\"") + name + QStringLiteral("\" 已存在,请重新输入."));
    ui->_name->setFocus();
    return false;
  }
  // A time that is not a time is refused, naming its field: never stored as midnight.
  for (auto [edit, label] : {std::pair{ui->_stime, ui->Label2}, std::pair{ui->_etime, ui->Label3}})
    if (!edit->IsValid()) {
      // The label's text, with its colon removed, names the field in the message.
      QString field = label->text();
      field.remove(QLatin1Char(':'));
      Dialogs::Warning(this, TimeEntry::InvalidTimeMessage(field));
      edit->setFocus();
      return false;
    }
  const QString s = Editors::StoredTime(ui->_stime->time());
  const QString e = Editors::StoredTime(ui->_etime->time());
  // A disabled end time keeps 00:00:00 and skips both order checks.
  if (ui->_etime->isEnabled() && s == e) {
    Dialogs::Warning(this, QStringLiteral("开始时间与结束时间不能同个时间点."));
    ui->_etime->setFocus();
    return false;
  }
  // The stored time texts are compared here, not the QTime values.
  if (ui->_etime->isEnabled() && s > e) {
    Dialogs::Warning(this, QStringLiteral("结束时间不能比开始时间早."));
    ui->_etime->setFocus();
    return false;
  }
  const QString v = ui->_value->text();
  if (v.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择歌曲/文件夹/歌曲列表/语音播报."));
    ui->_value->setFocus();
    return false;
  }
  TScheduleItem item;
  item.Id = tag;
  item.Name = name;
  item.StartTime = s;
  item.EndTime = e;
  item.Type = ui->_type->currentIndex();
  item.Mode = ui->_playmode->currentIndex();
  item.Value = v;
  item.Volume = ui->_sndvolume->value();
  item.Isetime = ui->_PlayStop->isChecked();
  TItemVoice voice;
  // -1 when no voice is selected.
  voice.Voice = ui->_voiceList->currentIndex();
  voice.VoiceVolume = ui->_VoiceVolume->value();
  voice.VoiceSpeed = ui->_VoiceSpeed->value();
  voice.PlayCount = ui->_PlayCount->value();
  voice.IsBGSound = ui->_chkBG->isChecked();
  voice.BGSound = ui->_BGSound->text();
  voice.BGSoundVolume = ui->_BGSoundVolume->value();
  voice.IsHintSound = ui->_IsHintSound->isChecked();
  if (!Editors::Guarded(this, [&] { Schedule().SaveItem(sheet, item, voice); })) return false;
  // Cleared only after a successful save, so a later close asks nothing.
  FModified = false;
  return true;
}

void TfrmListEdit::RzToolButton1Click() {
  if (Save()) {
    AuditionStop();
    done(QDialog::Accepted);
  }
}

void TfrmListEdit::RzToolButton2Click() { close(); }

void TfrmListEdit::reject() {
  // Esc takes the same road as the close box: the save question first.
  close();
}

// A yes saves and keeps the window open whether or not the save succeeds; a no discards the edits
// and closes.
void TfrmListEdit::closeEvent(QCloseEvent *e) {
  if (FModified) {
    if (Dialogs::Ask(this, QStringLiteral("数据已被修改,是否保存?"))) {
      Save();
      e->ignore();
      return;
    }
  }
  AuditionStop();
  FModified = false;
  e->accept();
  // The base reject is called directly, because this class's reject calls close, which would come
  // back here.
  QDialog::reject();
}

bool TfrmListEdit::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == ui->_value || watched == ui->_noselect) {
      _GroupAdminClick();
      return true;
    }
    if (watched == ui->_BGSound && ui->_BGSound->isEnabled()) {
      _SelectClick();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Enter moves to the next field instead of pressing the default button; in a time field it
    // first updates the duration.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QWidget *>(watched)) {
      if (watched == ui->_stime || watched == ui->_etime) settimelength();
      focusNextChild();
      return true;
    }
  }
  // Leaving a time field also updates the duration.
  if (event->type() == QEvent::FocusOut && (watched == ui->_stime || watched == ui->_etime))
    settimelength();
  return QDialog::eventFilter(watched, event);
}

// ---- dropped files and folders ----

bool TfrmListEdit::TakeDroppedPaths(const QStringList &paths) {
  // Only the first dropped path is considered.
  if (paths.isEmpty()) return false;
  const QFileInfo fi(paths.first());
  QString value;
  // Song lists take no drops, and a path of the wrong kind is refused: a folder for an audio-file
  // item, or a file for a folder item. The ".txt" test ignores case, so "NEWS.TXT" is taken.
  switch (ui->_type->currentIndex()) {
  case 0:
    // The file counts as audio when Editors::AudioFilesOf keeps it.
    if (!Editors::AudioFilesOf({paths.first()}).isEmpty() && fi.isFile())
      value = fi.absoluteFilePath();
    break;
  case 2:
    if (fi.isDir()) value = fi.absoluteFilePath();
    break;
  case 3:
    if (fi.isFile() && fi.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0)
      value = fi.absoluteFilePath();
    break;
  default:
    break;
  }
  if (value.isEmpty()) return false;
  SetModified();
  AuditionStop();
  SetValue(value);
  return true;
}

void TfrmListEdit::dragEnterEvent(QDragEnterEvent *e) {
  // Any drag carrying URLs is allowed in; dropEvent decides whether the drop is taken.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfrmListEdit::dropEvent(QDropEvent *e) {
  QStringList paths;
  for (const QUrl &u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  // Non-local URLs are skipped, and the drop is accepted only when a value was taken.
  if (TakeDroppedPaths(paths)) e->acceptProposedAction();
}

// ---- audition ----

void TfrmListEdit::AuditionPlay() {
  const QString path = ui->_value->text();
  // Only audio-file items whose file exists can be auditioned.
  if (ui->_type->currentIndex() != 0 || !QFileInfo(path).isFile()) return;
  // Made on first audition and owned by the editor; its end of stream stops and closes it.
  if (!FPlayer) {
    FPlayer = CreateMediaPlayer(this);
    connect(FPlayer.get(), &IMediaPlayer::EndOfStream, this, &TfrmListEdit::AuditionStop);
    // Opened off the window's thread; a file that cannot be played is said when found.
    connect(
        FPlayer.get(), &IMediaPlayer::OpenFailed, this,
        [this](IMediaPlayer::TErrorKind, const QString &error) { Dialogs::Warning(this, error); });
  }
  // An earlier audition is stopped and closed before the new file name is set.
  FPlayer->StopAndClose();
  FPlayer->FileName = path;
  // Played at the item's volume as set in the editor.
  FPlayer->SetVolume(ui->_sndvolume->value());
  FPlayer->PlayWhenReady();
}

void TfrmListEdit::AuditionStop() {
  if (FPlayer) FPlayer->StopAndClose();
}

bool TfrmListEdit::Auditioning() const {
  // Auditioning means the file is open and either playing or still opening.
  return FPlayer && FPlayer->IsOpen() &&
         (FPlayer->Mode() == IMediaPlayer::mpPlaying || FPlayer->Opening());
}
