// The simple media player window: its list in _PlayList, its own player, continuous play and
// single-song loop, progress with seeking, volume.
#include "player/pPlayer.h"
#include "player/pPlayerModel.h"
#include "ui_pPlayer.h"

#include "common/pLog.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "platform/pListView.h"
#include "platform/pMediaPlayer.h"

#include <QAction>
#include <QCloseEvent>
#include <QCollator>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace {
// A click on a slider's groove moves the handle to the click (not a page towards it).
class TClickToPositionStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;
  // Answering Qt::LeftButton for SH_Slider_AbsoluteSetButtons makes a left click on the groove
  // jump the handle straight to the clicked value instead of paging towards it; every other hint
  // is left to the base style.
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};
} // namespace

namespace {
// A QPointer clears itself when the window is destroyed, so Instance builds a fresh window after
// that instead of handing out a dangling reference.
QPointer<TfrmPlayer> gInstance;

// The masks are split from kAudioMasks on ';' once and kept for the rest of the process; a name
// counts as audio as soon as any single mask matches it.
bool IsAudioFile(const QString &name) {
  static const QStringList masks = SplitText(kAudioMasks, QLatin1Char(';'));
  for (const QString &m : masks)
    if (MatchesMask(name, m)) return true;
  return false;
}

// An empty path is rejected without asking the file system, and a folder of that name does not
// count, so only an existing regular file passes.
bool FileExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// The text before '|' describes the filter and the text after it lists the patterns; QtFilter uses
// only the part after the first '|'.
const QString kDialogFilter = QStringLiteral(
    "常见音频文件)(*.mp3;*.wma;*.wav;*.mid;*.mpg;*.wmv;*.dat;*.avi;*.asf*;*.mp4)|*.mp3;*.wma;*."
    "wav;*.mid;*.mpg;*.wmv;*.dat;*.avi;*.asf*;*.mp4");

// The dialog filter in the form Qt's file dialog reads ("description (patterns)").
QString QtFilter() {
  // section(..., 1) keeps everything after the first '|'. For "desc|*.mp3;*.wma" the result is
  // "*.mp3;*.wma", which becomes "常见音频文件 (*.mp3 *.wma)", the space-separated form Qt's dialog
  // expects.
  const QString patterns = kDialogFilter.section(QLatin1Char('|'), 1);
  return QStringLiteral("常见音频文件 (") +
         QString(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
}
} // namespace

TfrmPlayer::TfrmPlayer(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmPlayer>()) {
  ui->setupUi(this);
  setObjectName(QStringLiteral("TfrmPlayer"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  ui->_import->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  ui->RzToolButton3->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  ui->RzToolButton4->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  ui->_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  ui->_stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  ui->_VolumeIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
  // The folder import (N2) and "delete all" (N1) live in drop-down menus on the import and delete
  // buttons, so a plain click on either button still does the single-item action.
  auto *importMenu = new QMenu(ui->_import);
  N2 = importMenu->addAction(QStringLiteral("添加文件夹"));
  N2->setObjectName(QStringLiteral("N2"));
  ui->_import->setMenu(importMenu);
  auto *deleteMenu = new QMenu(ui->RzToolButton3);
  N1 = deleteMenu->addAction(QStringLiteral("删除所有歌曲"));
  N1->setObjectName(QStringLiteral("N1"));
  ui->RzToolButton3->setMenu(deleteMenu);

  QTreeView *list = ui->_RzListView;
  FList = new TPlayerListModel(this);
  list->setModel(FList);
  new TElidingDelegate(list);
  list->setColumnWidth(colNumber, 48);
  list->setColumnWidth(colName, 320);
  // Folder, full path and id stay in the model for playing and deleting, but only the number and
  // name columns are shown.
  for (int c : {colPath, colFullName, colId})
    list->setColumnHidden(c, true);

  // Each one-second tick moves the progress bar and can detect a song's end by position (see
  // _TrackTimerTimer).
  _TrackTimer = new QTimer(this);
  _TrackTimer->setObjectName(QStringLiteral("_TrackTimer"));
  _TrackTimer->setInterval(1000);
  FPlayer = CreateMediaPlayer(this);
  FPlayer->setObjectName(QStringLiteral("_MediaPlayer"));

  connect(ui->_import, &QToolButton::clicked, this, &TfrmPlayer::_importClick);
  connect(N2, &QAction::triggered, this, &TfrmPlayer::ImportFolderClick);
  connect(ui->RzToolButton3, &QToolButton::clicked, this, &TfrmPlayer::RzToolButton3Click);
  connect(N1, &QAction::triggered, this, &TfrmPlayer::N1Click);
  connect(ui->RzToolButton4, &QToolButton::clicked, this, &QDialog::close);
  connect(ui->_play, &QToolButton::clicked, this, &TfrmPlayer::_playClick);
  connect(ui->_stop, &QToolButton::clicked, this, &TfrmPlayer::_stopClick);
  // The clicked index is dropped; _RzListViewDblClick reads the view's current index instead.
  connect(list, &QTreeView::doubleClicked, this, [this] { _RzListViewDblClick(); });
  connect(ui->_loop, &QCheckBox::clicked, this, &TfrmPlayer::_loopClick);
  connect(ui->_serial, &QCheckBox::clicked, this, &TfrmPlayer::_serialClick);
  // QWidget::setStyle does not take ownership, so the style is parented to the slider and is freed
  // along with it.
  auto *clickStyle = new TClickToPositionStyle;
  clickStyle->setParent(ui->_TrackBar);
  ui->_TrackBar->setStyle(clickStyle);
  // valueChanged also fires for programmatic setValue calls. That is why every update the code
  // makes itself is wrapped in a QSignalBlocker; without one, each timer tick would seek the song.
  connect(ui->_TrackBar, &QSlider::valueChanged, this, &TfrmPlayer::_TrackBarChange);
  connect(ui->_Valume, &QSlider::valueChanged, this, &TfrmPlayer::_VolumeChange);
  connect(_TrackTimer, &QTimer::timeout, this, &TfrmPlayer::_TrackTimerTimer);
  connect(FPlayer.get(), &IMediaPlayer::EndOfStream, this, &TfrmPlayer::OnEndOfStream);
  connect(FPlayer.get(), &IMediaPlayer::Error, this,
          [this](IMediaPlayer::TErrorKind, const QString &message) { OnPlayerError(message); });
  // Songs are opened off the window's thread (a slow or stuck file never holds up the play
  // clock on this thread): the player reports back when the sound is on or the file failed.
  connect(FPlayer.get(), &IMediaPlayer::Started, this, &TfrmPlayer::OnStarted);
  connect(FPlayer.get(), &IMediaPlayer::OpenFailed, this,
          [this](IMediaPlayer::TErrorKind, const QString &message) { OnOpenFailed(message); });
  // The list is still empty at this point (showEvent fills it), so the count starts at 0.
  UpdateStatus();
}

// The player is disconnected before StopAndClose, so anything it emits while shutting down does
// not reach a window that is half destroyed.
TfrmPlayer::~TfrmPlayer() {
  _TrackTimer->stop();
  QObject::disconnect(FPlayer.get(), nullptr, this, nullptr);
  FPlayer->StopAndClose();
}

// parent is used only when the window is first made; later calls ignore it.
TfrmPlayer &TfrmPlayer::Instance(QWidget *parent) {
  if (!gInstance) gInstance = new TfrmPlayer(parent);
  return *gInstance;
}

// Runs modally; every way of closing ends in done, which stops playback.
int TfrmPlayer::Execute() { return exec(); }

// ---------------------------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------------------------

int TfrmPlayer::SelectedRow() const {
  // Takes the first entry of selectedRows, which follows the selection's own order; -1 when
  // nothing is selected.
  const QModelIndexList rows = ui->_RzListView->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TfrmPlayer::SelectRow(int row) { ui->_RzListView->setCurrentIndex(FList->index(row, 0)); }

TPlayerSong TfrmPlayer::MakeSong(const QString &name, const QString &folder, const QString &full,
                                 int id) {
  // A file that is gone shows a warning; it is passed over when the list plays on.
  return TPlayerSong{name, folder, full, id, FileExists(full) ? rmSong : rmMissing};
}

void TfrmPlayer::RefreshData() {
  // Every row is replaced, so no row is current and none carries the playing mark.
  FCurrent = -1;
  QList<TPlayerSong> songs;
  TQuery q;
  for (q.Exec(QStringLiteral("select * from _PlayList")); !q.Eof(); q.Next())
    songs << MakeSong(
        q.Str(QStringLiteral("filename")).trimmed(), q.Str(QStringLiteral("filepath")).trimmed(),
        q.Str(QStringLiteral("filefullname")).trimmed(), q.Int(QStringLiteral("uniqid")));
  FList->SetSongs(std::move(songs));
  UpdateStatus();
}

void TfrmPlayer::UpdateStatus() {
  ui->RzStatusPane1->setText(QStringLiteral("共 ") + QString::number(FList->Count()) +
                             QStringLiteral(" 项"));
}

// Works in two phases. First it collects audio file paths in order; then it stores all of them in
// one transaction and appends them to the model in a single insert. Rows reach the view only after
// the commit.
int TfrmPlayer::AddFiles(const QStringList &paths) {
  QStringList files;
  for (const QString &p : paths) {
    const QFileInfo info(p);
    if (info.isDir()) {
      const QDir dir(info.absoluteFilePath());
      // By name as people count: 2 before 10, letters without regard to case.
      QStringList names = GetFolderFiles(dir.path(), QStringLiteral("*.*"));
      QCollator byName(QLocale(QLocale::Chinese, QLocale::China));
      // Numeric mode compares runs of digits as numbers, so "2.mp3" sorts before "10.mp3".
      byName.setNumericMode(true);
      byName.setCaseSensitivity(Qt::CaseInsensitive);
      std::sort(names.begin(), names.end(), byName);
      for (const QString &name : std::as_const(names))
        if (IsAudioFile(name)) files << dir.filePath(name);
    } else if (info.isFile() && IsAudioFile(info.fileName())) {
      files << info.absoluteFilePath();
    }
  }
  QList<TPlayerSong> rows;
  {
    // One transaction for the lot: a folder of thousands of files is stored at once. A failed
    // statement rolls the lot back and reaches the caller's error box.
    TTransaction transaction;
    TQuery q;
    for (const QString &f : files) {
      const QFileInfo info(f);
      // The folder gets native separators and a trailing delimiter, so full is a plain
      // concatenation: a folder "C:\Music\" and name "a.mp3" give "C:\Music\a.mp3".
      const QString folder = IncludeTrailingPathDelimiter(QDir::toNativeSeparators(info.path()));
      const QString name = info.fileName();
      const QString full = folder + name;
      q.Exec(QStringLiteral("insert into _playlist(filename,filepath,filefullname)\n"
                            "select ?, ?, ?"),
             {name, folder, full});
      // The new row's id is kept in the song so that a later delete can find this exact database
      // row.
      const int id = q.LastInsertId().toInt();
      rows << MakeSong(name, folder, full, id);
    }
    transaction.Commit();
  }
  FList->Append(rows);
  UpdateStatus();
  // The number of files stored; 0 when nothing matched, and then Append leaves the model
  // untouched.
  return int(rows.size());
}

void TfrmPlayer::_importClick() {
  // A cancelled dialog gives an empty list, which AddFiles turns into no change.
  const QStringList files =
      Dialogs::OpenFileNames(this, QStringLiteral("请选择"), QString(), QtFilter());
  AddFiles(files);
}

void TfrmPlayer::ImportFolderClick() {
  const QString folder = Dialogs::FolderName(this, QStringLiteral("请选择"), QString());
  if (!folder.isEmpty()) AddFiles({folder});
}

void TfrmPlayer::dragEnterEvent(QDragEnterEvent *e) {
  // Any drag carrying URLs is accepted at this stage; dropEvent later keeps only local files.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfrmPlayer::dropEvent(QDropEvent *e) {
  QStringList paths;
  for (const QUrl &url : e->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  // When there are no local files the drop is not accepted, so the source sees it as refused.
  if (paths.isEmpty()) return;
  e->acceptProposedAction();
  AddFiles(paths);
}

// Deletes the selected row from the model and from _PlayList by its id. With nothing selected,
// focus just goes back to the list.
void TfrmPlayer::RzToolButton3Click() {
  QTreeView *list = ui->_RzListView;
  const int row = SelectedRow();
  if (row < 0) {
    list->setFocus();
    return;
  }
  // The row that is playing cannot be deleted: its mark and FCurrent would no longer point at the
  // song being heard.
  if (row == GetItemIndex()) return; // the playing row stays
  const int id = FList->Song(row).Id;
  FList->Remove(row);
  TQuery().Exec(QStringLiteral("Delete From _playlist where Uniqid in (?)"), {id});
  // Keeps FCurrent on the same song: with FCurrent at 5, deleting row 2 makes it 4; deleting the
  // current row itself leaves no current row.
  if (FCurrent > row)
    --FCurrent;
  else if (FCurrent == row)
    FCurrent = -1;
  UpdateStatus();
  // Afterwards the selection goes back to the first row, whichever row was deleted.
  if (FList->Count() > 0) SelectRow(0);
  list->setFocus();
}

// Keeps only the playing song, if there is one. The copy keeps its rmPlaying mark, so as the
// single remaining row it is still found by GetItemIndex and becomes position 0.
void TfrmPlayer::N1Click() {
  const int marked = GetItemIndex();
  if (marked >= 0) {
    const TPlayerSong keep = FList->Song(marked);
    FList->SetSongs({keep});
    FCurrent = 0;
    TQuery().Exec(QStringLiteral("delete from _playlist\n"
                                 "where uniqid<>?"),
                  {keep.Id});
  } else {
    FList->SetSongs({});
    FCurrent = -1;
    TQuery().Exec(QStringLiteral("delete from _playlist"));
  }
  UpdateStatus();
}

// ---------------------------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------------------------

int TfrmPlayer::GetItemIndex() const { return FList->Playing(); }

void TfrmPlayer::SetMark(int row, TRowMark mark) { FList->SetMark(row, mark); }

// Takes the playing mark off. The file is checked again, so a song that vanished while it played
// is left with the warning icon rather than the plain one.
void TfrmPlayer::ClearMark() {
  const int marked = GetItemIndex();
  if (marked < 0) return;
  SetMark(marked, FileExists(FList->Song(marked).FullName) ? rmSong : rmMissing);
}

// Stopping the timer also makes OnEndOfStream and OnPlayerError ignore any later report from the
// player, because both of them return while the timer is inactive.
void TfrmPlayer::ResetProgress() {
  _TrackTimer->stop();
  ui->_stop->setEnabled(false);
  ui->_TrackBar->setEnabled(false);
  // The value goes back to 0 without emitting valueChanged, which would otherwise seek.
  const QSignalBlocker block(ui->_TrackBar);
  ui->_TrackBar->setValue(0);
  ui->_PanelPlayShow->clear();
}

// Plays the selected row, or the first row when nothing is selected. The old mark is cleared
// before FCurrent moves so the old row is restored correctly.
void TfrmPlayer::_playClick() {
  if (FList->Count() == 0) return;
  ClearMark();
  if (SelectedRow() < 0) SelectRow(0);
  ui->_RzListView->setFocus();
  FCurrent = SelectedRow();
  const QString path = FList->Song(FCurrent).FullName;
  if (FileExists(path)) {
    FFailedInRow = 0;
    CurrentPlay(path, false);
  } else {
    SetMark(FCurrent, rmMissing);
    // Continuous play passes over a file that is gone.
    if (ui->_serial->isChecked()) PlayNextInList();
  }
}

void TfrmPlayer::_RzListViewDblClick() {
  const QModelIndex current = ui->_RzListView->currentIndex();
  if (!current.isValid()) return;
  PlayRow(current.row());
}

// Unlike _playClick, the file is not checked first. A missing file comes back through
// OnOpenFailed, and because quiet is false the user sees a message box.
bool TfrmPlayer::PlayRow(int row) {
  if (row < 0 || row >= FList->Count()) return false;
  ClearMark();
  FCurrent = row;
  FFailedInRow = 0;
  CurrentPlay(FList->Song(row).FullName, false);
  return true;
}

// Opens path for the row FCurrent and returns at once; OnStarted or OnOpenFailed follows. Bumping
// FSongSeq makes FEndHandled differ from it, so this song's end is handled exactly once in
// SongEnded.
void TfrmPlayer::CurrentPlay(const QString &path, bool quiet) {
  SetMark(FCurrent, rmPlaying);
  ui->_PanelPlayShow->setText(QStringLiteral(" 当前正在播放:") + QFileInfo(path).fileName());
  ++FSongSeq;
  FAtEnd = false;
  FQuiet = quiet;
  if (FPlayer->IsOpen() && FPlayer->Mode() == IMediaPlayer::mpPlaying) FPlayer->Stop();
  {
    const QSignalBlocker block(ui->_TrackBar);
    // The range 0..0 holds the handle still until OnStarted, or a timer tick, knows the song's
    // length.
    ui->_TrackBar->setMinimum(0);
    ui->_TrackBar->setMaximum(0);
    ui->_TrackBar->setValue(0);
  }
  FPlayer->FileName = path;
  FPlayer->PlayWhenReady(); // OnStarted or OnOpenFailed follows
  ui->_stop->setEnabled(true);
  ui->_TrackBar->setEnabled(true);
  // The timer is started before the player answers, so a stuck open still drives ticks; ticks do
  // nothing while the player reports it is not open.
  _TrackTimer->start();
}

void TfrmPlayer::OnStarted() {
  // A song that really starts ends a run of failures, so a later failure counts from 1 again.
  FFailedInRow = 0;
  const QSignalBlocker block(ui->_TrackBar);
  ui->_TrackBar->setMaximum(int(FPlayer->Length()));
}

// Logs the failure, marks the row as broken and resets the progress bar. A song picked by
// continuous play moves on silently; one the user picked is reported in a box.
void TfrmPlayer::OnOpenFailed(const QString &error) {
  const QString path = FPlayer->FileName;
  EngineLog(QStringLiteral("player: cannot play %1: %2").arg(path, error));
  SetMark(FCurrent, rmMissing);
  ResetProgress();
  if (FQuiet) {
    // Continuous play passes over a file that cannot be played, round the list once.
    if (++FFailedInRow < FList->Count()) {
      PlayNextInList();
      return;
    }
    FFailedInRow = 0;
    EngineLog(QStringLiteral("player: nothing in the list can be played"));
    return;
  }
  Dialogs::MessageBox(
      this, QStringLiteral("无法播放文件 %1\n%2").arg(QDir::toNativeSeparators(path), error),
      QStringLiteral("提示"), Dialogs::Icon::Warning);
}

// Gets the progress from the player on each tick. FAtEnd pins the position at the length once the
// end has been reported. It also detects the end by position, in the player's own units.
void TfrmPlayer::_TrackTimerTimer() {
  if (!FPlayer->IsOpen()) return;
  const qint64 length = FPlayer->Length();
  const qint64 position = FAtEnd ? length : FPlayer->Position();
  {
    const QSignalBlocker block(ui->_TrackBar);
    // The maximum follows the length whenever it becomes known or changes, for example when
    // OnStarted ran before the length was available.
    if (length > 0 && ui->_TrackBar->maximum() != int(length))
      ui->_TrackBar->setMaximum(int(length));
    ui->_TrackBar->setValue(int(position));
  }
  // An unknown length (0 or less) never ends a song by position. Otherwise reaching the length,
  // such as 200000 of 200000, ends it.
  if (!FAtEnd && (length <= 0 || position < length)) return;
  SongEnded();
}

void TfrmPlayer::OnEndOfStream() {
  // Without a running timer no song is in hand (stopped or reset), so a late end report is
  // ignored.
  if (!_TrackTimer->isActive()) return;
  FAtEnd = true;
  {
    const QSignalBlocker block(ui->_TrackBar);
    ui->_TrackBar->setValue(ui->_TrackBar->maximum());
  }
  SongEnded();
}

// Treats a playback error as the end of the song and logs it. The broken row ends up with the
// warning icon in each branch.
void TfrmPlayer::OnPlayerError(const QString &message) {
  if (!_TrackTimer->isActive()) return;
  // The song cannot go on: it counts as ended (continuous play moves on), marked as broken.
  EngineLog(QStringLiteral("player: %1: %2").arg(FPlayer->FileName, message));
  FAtEnd = true;
  const int row = FCurrent;
  if (ui->_loop->isChecked()) {
    // The same broken song again and again would be no use: playback ends.
    FEndHandled = FSongSeq;
    _stopClick();
    SetMark(row, rmMissing);
    return;
  }
  SongEnded();
  // If continuous play moved the mark to another row, or playback stopped, the broken row gets the
  // warning. In a one-row list that came round to the same row, the row keeps its playing mark.
  if (GetItemIndex() != row) SetMark(row, rmMissing);
}

void TfrmPlayer::SongEnded() {
  // The timer's position check and the player's end report can both announce the same end; only
  // the first one counts for the current FSongSeq.
  if (FEndHandled == FSongSeq) return;
  FEndHandled = FSongSeq;
  if (ui->_loop->isChecked()) {
    // The same song from its beginning.
    ++FSongSeq;
    FAtEnd = false;
    FPlayer->Seek(0);
    FPlayer->Play();
    return;
  }
  if (ui->_serial->isChecked()) {
    ClearMark();
    PlayNextInList();
    return;
  }
  ClearMark();
  ResetProgress();
  if (FPlayer->IsOpen() && FPlayer->Mode() == IMediaPlayer::mpPlaying) FPlayer->Stop();
  _stopClick();
}

// Advances FCurrent with wrap-around. A negative FCurrent starts at row 0, and with 3 rows, row 2
// goes on to row 0. Missing files are marked and skipped; each try counts in FFailedInRow.
void TfrmPlayer::PlayNextInList() {
  // The next row that plays, round the list once; files that are gone or cannot be opened
  // are passed over at once (those found by the player, in OnOpenFailed), and a list with
  // nothing playable ends playback.
  const int count = FList->Count();
  for (; FFailedInRow < count; ++FFailedInRow) {
    FCurrent = FCurrent + 1 >= count || FCurrent < 0 ? 0 : FCurrent + 1;
    const QString path = FList->Song(FCurrent).FullName;
    if (!FileExists(path)) {
      SetMark(FCurrent, rmMissing);
      continue;
    }
    CurrentPlay(path, true);
    return;
  }
  // No row could be started within one trip round the list, so the count is reset and playback
  // ends.
  FFailedInRow = 0;
  EngineLog(QStringLiteral("player: nothing in the list can be played"));
  if (FPlayer->IsOpen() && FPlayer->Mode() == IMediaPlayer::mpPlaying) FPlayer->Stop();
  ResetProgress();
}

// Stops the song and resets the progress. FCurrent moves to the row that was playing, so the next
// Play without a selection change repeats from there.
void TfrmPlayer::_stopClick() {
  if (FPlayer->IsOpen() && FPlayer->Mode() == IMediaPlayer::mpPlaying) FPlayer->Stop();
  ResetProgress();
  // A new FSongSeq, so the stopped song's end is no longer the one recorded in FEndHandled.
  ++FSongSeq;
  if (FList->Count() > 0) {
    const int marked = GetItemIndex();
    if (marked >= 0) FCurrent = marked;
    ClearMark();
  }
}

void TfrmPlayer::_loopClick() {
  // Loop and continuous play exclude each other. setChecked does not emit clicked, so the two
  // handlers cannot trigger one another.
  if (ui->_loop->isChecked()) ui->_serial->setChecked(false);
}

void TfrmPlayer::_serialClick() {
  if (ui->_serial->isChecked()) ui->_loop->setChecked(false);
}

// Reached only by user moves, since every programmatic update is signal-blocked. It acts only on
// an open song that is playing or paused, and Play after Seek resumes a paused song.
void TfrmPlayer::_TrackBarChange(int position) {
  const IMediaPlayer::TMPModes mode = FPlayer->Mode();
  if (!FPlayer->IsOpen() || (mode != IMediaPlayer::mpPlaying && mode != IMediaPlayer::mpPaused))
    return;
  FPlayer->Seek(position);
  FPlayer->Play();
}

void TfrmPlayer::_VolumeChange(int position) {
  // The slider value goes to the player unchanged and is shown as a percentage in the tooltip.
  FPlayer->SetVolume(position);
  ui->_Valume->setToolTip(QStringLiteral("音量:") + QString::number(position) +
                          QStringLiteral("%"));
}

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

void TfrmPlayer::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  // Non-spontaneous shows come from the program, such as exec, so the list is reloaded at each
  // opening but not when the window system restores the window.
  if (!e->spontaneous()) RefreshData();
}

void TfrmPlayer::done(int result) {
  // Closing (the close box, "关闭", Esc) always ends playback; the device is released, so the
  // main window's track has the output to itself again.
  _stopClick();
  // Releases the output device; _stopClick alone only stops the song.
  FPlayer->StopAndClose();
  QDialog::done(result);
}
