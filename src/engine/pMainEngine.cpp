// The scheduling engine of the main window: today's play sheet, the schedule list, the play
// clock, item playback by play mode, and the output volume.
#include "app/pMain.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pEngine.h"
#include "engine/pEngineState.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "platform/pOutputLevel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// Engine state, icons and small helpers
// ---------------------------------------------------------------------------------------------

TEngineState::TEngineState(TfrmMain *owner) : QObject(owner), Owner(owner) {
  // Of finds the state by its type among the window's direct children; the name does not take part
  // in that search.
  setObjectName(QStringLiteral("TEngineState"));
}

TEngineState *TEngineState::Of(const TfrmMain *w) {
  // Null until InitEngine has created the state, which is why several helpers test the result.
  return w->findChild<TEngineState *>(QString(), Qt::FindDirectChildrenOnly);
}

int IconRole(const QTreeWidgetItem *item) {
  // Gives -1 for a null item; an item never given a role reads 0, the same as irWaiting.
  return item ? item->data(0, kIconRoleData).toInt() : -1;
}

namespace {
QIcon NoteIcon(const QColor &colour) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 1.6));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2.5, 10.5, 5, 4));
  p.drawLine(QPointF(7.2, 12.5), QPointF(7.2, 2.5));
  p.drawLine(QPointF(7.2, 2.5), QPointF(12.5, 4.5));
  return QIcon(pm);
}

QIcon RoleIcon(int role) {
  // Each role's icon is built on first use and cached for the program's life; an unknown role
  // returns an empty icon without caching it.
  static QHash<int, QIcon> icons;
  if (!icons.contains(role)) {
    QStyle *style = QApplication::style();
    switch (role) {
    case irWaiting:
      icons[role] = style->standardIcon(QStyle::SP_FileIcon);
      break;
    case irPlaying:
      icons[role] = style->standardIcon(QStyle::SP_MediaPlay);
      break;
    case irMissing:
    case irTrackMissing:
      icons[role] = style->standardIcon(QStyle::SP_MessageBoxWarning);
      break;
    case irTrack:
      icons[role] = NoteIcon(QColor(128, 128, 128));
      break;
    case irTrackCurrent:
      icons[role] = NoteIcon(QColor(0, 128, 0));
      break;
    default:
      return QIcon();
    }
  }
  return icons.value(role);
}

void SetRole(QTreeWidgetItem *item, int role) {
  if (!item) return;
  item->setIcon(0, RoleIcon(role));
  item->setData(0, kIconRoleData, role);
  // Only track roles, which follow irTrack in the enum, change the text colour; schedule rows keep
  // theirs.
  if (role >= irTrack) {
    // The current track is drawn with green text.
    const QBrush text = role == irTrackCurrent ? QBrush(QColor(0, 128, 0)) : QBrush();
    for (int c = 0; c < item->columnCount(); ++c)
      item->setForeground(c, text);
  }
}

void PaintRow(QTreeWidgetItem *item, int index, int columns) {
  // The colour depends only on the index, so every caller passes the row's running position.
  const QBrush brush(RowColor(index));
  for (int c = 0; c < columns; ++c)
    item->setBackground(c, brush);
}

// An empty path is never a file, so an empty value reads as missing.
bool FileExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// The second being handled: a tick works on its second, everything else on the clock.
QDateTime EngineNow(const TfrmMain *w) {
  const TEngineState *st = TEngineState::Of(w);
  // Outside a tick HandlingSecond is invalid and the live clock is used; inside one, the tick's
  // own second is used, so a late tick catching up compares times against the second it handles.
  return st && st->HandlingSecond.isValid() ? st->HandlingSecond : Clock::now();
}

// Marks the second a tick works on and restores the outer one, also when a handler throws.
class THandling {
public:
  // Saves the outer second before replacing it, so nested handling restores the enclosing tick's
  // second on the way out.
  THandling(TEngineState *st, const QDateTime &second) : FState(st), FOuter(st->HandlingSecond) {
    st->HandlingSecond = second;
  }
  ~THandling() { FState->HandlingSecond = FOuter; }
  THandling(const THandling &) = delete;
  THandling &operator=(const THandling &) = delete;

private:
  TEngineState *FState;
  QDateTime FOuter;
};

// Sets a slider's value without running its change handler.
void SetQuietly(QSlider *slider, int value) {
  const QSignalBlocker block(slider);
  slider->setValue(value);
}

// _Timer and _StopTimer are single-shot, so each timeout handler must call this again to keep its
// clock going.
void ArmForNextSecond(QTimer *timer) { timer->start(TPlayClock::MsToNextSecond(Clock::now())); }

// The playback reset: nothing named, no track timer, stop button and progress bar off.
void PlaybackReset(TfrmMain *w) {
  w->_PanelPlayShow->setText(QString());
  w->_TrackTimer->stop();
  w->_StopPlay->setEnabled(false);
  w->_TrackBar->setEnabled(false);
  SetQuietly(w->_TrackBar, 0);
  // Counts as the start of nothing, so the EndHandledSeq recorded for the previous track no longer
  // matches the current one.
  if (TEngineState *st = TEngineState::Of(w)) ++st->TrackSeq;
}

// Shows a playing error once per file and item, from the event loop, so that the schedule
// goes on while the box is open.
void ReportPlayError(TfrmMain *w, const QString &path, const QString &error) {
  TEngineState *st = TEngineState::Of(w);
  EngineLog(QStringLiteral("cannot play %1: %2").arg(path, error));
  // Every failure is logged; the box appears at most once per path, until LoadData_PlayList clears
  // ErrorShown for the next item.
  if (!st || st->ErrorShown.contains(path)) return;
  st->ErrorShown.insert(path);
  const QString text =
      QStringLiteral("无法播放文件 %1\n%2").arg(QDir::toNativeSeparators(path), error);
  // A zero-delay timer lets the caller return to the schedule before the box opens.
  QTimer::singleShot(0, w, [w, text] {
    Dialogs::MessageBox(w, text, QStringLiteral("提示"), Dialogs::Icon::Warning);
  });
}

// Opens the file named on the main player and plays it. False when it cannot be opened.
bool OpenAndPlay(TfrmMain *w, const QString &path, bool setBar) {
  IMediaPlayer *player = w->_MediaPlayer;
  player->FileName = path;
  QString error;
  if (!player->Open(&error)) {
    ReportPlayError(w, path, error);
    return false;
  }
  if (setBar) {
    // Blocked so that the range and value changes do not reach _TrackBarChange, which would seek
    // and play the player.
    const QSignalBlocker block(w->_TrackBar);
    w->_TrackBar->setMinimum(0);
    // The length is cut to int for the slider's range.
    w->_TrackBar->setMaximum(int(player->Length()));
    w->_TrackBar->setValue(0);
  }
  // The old control slept 100 ms between open and play; the player here is ready when Open
  // returns, so the track starts at once.
  player->Play();
  return true;
}

// What follows the end of the current track (or of a missing one), by the play mode.
void TrackEnded(TfrmMain *w, bool ended) {
  TEngineState *st = TEngineState::Of(w);
  // The end is marked handled first, so an end-of-stream signal or a track-timer tick during this
  // handling does not end the same track twice.
  st->EndHandledSeq = st->TrackSeq;
  QTreeWidget *list = w->_RzListViewPlayList;
  if (QTreeWidgetItem *row = list->topLevelItem(PlayData.TrackIndex)) {
    if (ended) SetRole(row, irTrack);
    // A track that never opened is marked missing, overriding the plain track role set just above.
    if (!PlayData.TrackOpened) SetRole(row, irTrackMissing);
  }
  int index = PlayData.TrackIndex;
  // TrackEndAction works on a copy, and the copy is written back because the sequential modes
  // advance it.
  const TTrackEnd action =
      TrackEndAction(PlayData.ItemType, PlayData.ItemPlayMode, index, list->topLevelItemCount());
  PlayData.TrackIndex = index;
  switch (action) {
  case TTrackEnd::NextTrack:
    // GetPlayPathValue wraps or draws the row, and CurrentPlay starts it, which counts a new
    // track.
    w->CurrentPlay(w->GetPlayPathValue(PlayData.ItemType, PlayData.ItemPlayMode));
    break;
  case TTrackEnd::EndItem:
    EngineLog(QStringLiteral("item ran out of tracks"));
    // The reset comes first, so the track timer is stopped and the bar is off before the player is
    // closed and StopPlay clears the lists.
    PlaybackReset(w);
    w->_MediaPlayer->StopAndClose();
    w->StopPlay();
    break;
  case TTrackEnd::Replay: {
    ++st->TrackSeq;
    // Replay counts as a new track, so the next end of the same file is handled again.
    st->EndOfStream = false;
    // With the file not open there is nothing to replay; the track timer keeps running, so its
    // next tick handles the unopened track again.
    if (!PlayData.TrackOpened || !w->_MediaPlayer->IsOpen()) {
      w->_MediaPlayer->StopAndClose();
      break;
    }
    // The file is still open at its end: playing it again starts it from the beginning.
    EngineLog(QStringLiteral("track %1").arg(w->_MediaPlayer->FileName));
    if (QTreeWidgetItem *row = list->topLevelItem(PlayData.TrackIndex))
      SetRole(row, irTrackCurrent);
    {
      // Blocked so that rewinding the bar does not seek through _TrackBarChange.
      const QSignalBlocker block(w->_TrackBar);
      w->_TrackBar->setValue(0);
    }
    w->_MediaPlayer->Play();
    break;
  }
  case TTrackEnd::Nothing:
    break;
  }
}

void OnEndOfStream(TfrmMain *w) {
  TEngineState *st = TEngineState::Of(w);
  // Ignored while a folder listing processes events; a new track is chosen once the listing
  // returns.
  if (!st || st->ListingDepth > 0) return;
  // Type 3 items are started by StartAnnouncement and do not use this track logic; an unopened
  // track or a stopped track timer means no track is in progress.
  if (PlayData.ItemType == 3 || !PlayData.TrackOpened || !w->_TrackTimer->isActive()) return;
  // This track's end was handled already, e.g. by the track timer seeing the bar at its maximum.
  if (st->EndHandledSeq == st->TrackSeq) return;
  // EndOfStream keeps _TrackTimerTimer from pulling the bar back from the maximum set below.
  st->EndOfStream = true;
  {
    const QSignalBlocker block(w->_TrackBar);
    w->_TrackBar->setValue(w->_TrackBar->maximum());
  }
  TrackEnded(w, true);
}

void OnPlayerError(TfrmMain *w, IMediaPlayer::TErrorKind, const QString &message) {
  TEngineState *st = TEngineState::Of(w);
  if (!st || PlayData.ItemType == 3 || !PlayData.TrackOpened) return;
  // The track cannot go on: the next tick moves on by the play mode, as for a missing file.
  PlayData.TrackOpened = false;
  ReportPlayError(w, w->_MediaPlayer->FileName, message);
}

// The none.bmp picture on the list of a day without play sheet: painted as the list's
// background, white elsewhere, at a sixth of the list's width and height.
void UpdateNonePicture(TfrmMain *w) {
  TEngineState *st = TEngineState::Of(w);
  if (!st) return;
  QWidget *viewport = w->_RzListView->viewport();
  // Tag 0 is the group id RefreshData stored for a day without a sheet; the picture also has to
  // have loaded.
  const bool show = Tag(w->_RzListView) == 0 && !st->NonePicture.isNull();
  if (!show) {
    if (st->NoneShown) {
      w->_RzListView->setPalette(st->ListPalette);
      st->NoneShown = false;
    }
    return;
  }
  // The list's own palette is saved only when the picture is switched on, so a resize while it is
  // shown keeps the saved original.
  if (!st->NoneShown) st->ListPalette = w->_RzListView->palette();
  // At least 1x1, so that an unsized viewport still gives a usable pixmap.
  QPixmap background(viewport->size().expandedTo(QSize(1, 1)));
  background.fill(Qt::white);
  {
    QPainter p(&background);
    // The offset is a sixth of the list widget's size, not the viewport's; e.g. a 600x300 list
    // draws the picture at (100, 50).
    p.drawPixmap(int(std::lround(w->_RzListView->width() / 6.0)),
                 int(std::lround(w->_RzListView->height() / 6.0)), st->NonePicture);
  }
  QPalette pal = st->ListPalette;
  pal.setBrush(QPalette::Base, QBrush(background));
  // Transparent alternate rows let the background picture show through every row.
  pal.setColor(QPalette::AlternateBase, Qt::transparent);
  w->_RzListView->setPalette(pal);
  st->NoneShown = true;
}

// Abandons a folder listing in progress: its result is dropped when the listing returns.
void AbandonLoad(TfrmMain *w) {
  // LoadData_PlayList compares its saved number with LoadSeq after the listing, so any increment
  // in between makes it drop the result.
  if (TEngineState *st = TEngineState::Of(w)) ++st->LoadSeq;
}

// Switches the end-time check on for an item started in the given second; it lapses at the
// midnight after that second, so that a time that never came that day ends nothing tomorrow.
void SwitchStopCheckOn(TfrmMain *w, const QDateTime &second) {
  TEngineState *st = TEngineState::Of(w);
  st->StopCheckOn = true;
  st->StopClock.MarkHandled(second);
  // E.g. an item started at 23:59:30 gets a deadline of 00:00:00 on the next day; any later second
  // switches the check off.
  st->StopDeadline = QDateTime(second.date().addDays(1), QTime(0, 0));
  ArmForNextSecond(w->_StopTimer);
}

void SwitchStopCheckOff(TfrmMain *w) {
  TEngineState *st = TEngineState::Of(w);
  st->StopCheckOn = false;
  w->_StopTimer->stop();
}

// The end-time check for one second.
void HandleStopSecond(TfrmMain *w, const QDateTime &second) {
  TEngineState *st = TEngineState::Of(w);
  // Past the deadline the end time never matched that day, so it is dropped rather than matched on
  // a later day.
  if (second > st->StopDeadline) {
    EngineLog(QStringLiteral("end time %1 did not come on the item's day").arg(PlayData.StopTime));
    PlayData.StopTime.clear();
    SwitchStopCheckOff(w);
    return;
  }
  // The match is an exact text compare at second resolution: a stop time of 10:30:00 ends the item
  // only in the second whose text is 10:30:00.
  if (PlayData.StopTime != TimeText(second)) return;
  EngineLog(QStringLiteral("end %1").arg(PlayData.StopTime));
  PlayData.StopTime.clear();
  SwitchStopCheckOff(w);
  // Icons are reset, then the item stops, then NextPlay sets the caption's tag to -1 when nothing
  // is left; the shutdown test reads that tag.
  w->SetImageIndex();
  w->StopPlay();
  w->NextPlay();
  if (PlayData.ShutDownAfterDay && Tag(w->lblPlayCaption) == -1) StartShutdownAfterDay();
}

// Runs the end-time check for every second not yet checked: up to the wall clock, or (inside
// a tick) up to the second in hand.
void CatchUpStopCheck(TfrmMain *w, const QDateTime &upTo = QDateTime()) {
  TEngineState *st = TEngineState::Of(w);
  // Checked on every pass, because a handled second may switch the check off.
  while (st->StopCheckOn) {
    // Inside a tick, only seconds up to the tick's own are taken, so the end check never runs
    // ahead of the play clock.
    const auto second =
        upTo.isValid() ? st->StopClock.TakeUpTo(upTo) : st->StopClock.Take(Clock::now());
    if (!second) break;
    // Each checked second becomes the one in hand, so EngineNow inside StopPlay and NextPlay sees
    // it.
    const THandling handling(st, *second);
    HandleStopSecond(w, *second);
  }
}

// The play clock for one second.
void HandleTickSecond(TfrmMain *w, const QDateTime &second) {
  TEngineState *st = TEngineState::Of(w);
  const QString day = DateText(second.date());
  const int state = PlayData.BroadcastState;
  // States 1 and 2 skip the whole second, the new-day reload included.
  if (state == 1 || state == 2) return;
  // LoadedDate is the text LoadData stored; any second on another date counts as a new day.
  if (PlayData.LoadedDate != day) {
    // A new day: the end check of yesterday's item runs out at midnight first.
    CatchUpStopCheck(w, second);
    if (st->StopCheckOn) {
      PlayData.StopTime.clear();
      SwitchStopCheckOff(w);
    }
    EngineLog(QStringLiteral("new day %1").arg(day));
    // Reloads the sheet, updates the caption, empties the track list and stops playback before the
    // new state is decided.
    w->LoadData();
    w->NextPlay();
    w->_RzListViewPlayList->clear();
    w->_StopPlayClick();
    if (state == 0)
      PlayData.BroadcastState = 0;
    else if (Tag(w->_RzListView) != 0)
      // A program that had no play sheet (state -1) takes up the new day's by itself.
      PlayData.BroadcastState = Tag(w->_StopAutoPlay);
    w->ShowStatus();
  }
  // Within one second an item ends before the next one starts.
  if (st->StopCheckOn) CatchUpStopCheck(w, second);
  // Starts only while automatic play is on and the list has rows; StartPlay finds the row whose
  // start time text equals this second's.
  if (PlayData.BroadcastState == 0 && w->_RzListView->topLevelItemCount() > 0)
    w->StartPlay(TimeText(second));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Wiring
// ---------------------------------------------------------------------------------------------

void TfrmMain::InitEngine() {
  // The window is the state's parent and owns it; from here on Of finds it.
  auto *st = new TEngineState(this);
  st->NonePicture.load(AppPath + QStringLiteral("none.bmp"));
  st->ListPalette = _RzListView->palette();

  // Both clocks are single-shot precise timers that their handlers re-arm, so each delay is
  // computed anew from the clock.
  for (QTimer *t : {_Timer, _StopTimer}) {
    t->setTimerType(Qt::PreciseTimer);
    t->setSingleShot(true);
  }
  // The track timer repeats every second and is started by CurrentPlay.
  _TrackTimer->setInterval(1000);
  connect(_Timer, &QTimer::timeout, this, &TfrmMain::_TimerTimer);
  connect(_StopTimer, &QTimer::timeout, this, &TfrmMain::_StopTimerTimer);
  connect(_TrackTimer, &QTimer::timeout, this, &TfrmMain::_TrackTimerTimer);

  connect(_StopAutoPlay, &QToolButton::clicked, this, &TfrmMain::_StopAutoPlayClick);
  connect(_StopPlay, &QPushButton::clicked, this, &TfrmMain::_StopPlayClick);
  connect(RzToolButton8, &QToolButton::clicked, this, &TfrmMain::RzToolButton8Click);
  connect(_RzListView, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::_RzListViewSelectItem);
  st->ListViewport = _RzListView->viewport();
  // Watched on the viewport, which is where the list's resize and mouse-release events arrive.
  st->ListViewport->installEventFilter(st);
  connect(_RzListViewPlayList, &QTreeWidget::itemDoubleClicked, this,
          [this] { _RzListViewPlayListDblClick(); });
  connect(_TrackBar, &QSlider::valueChanged, this, &TfrmMain::_TrackBarChange);
  connect(_Valume, &QSlider::valueChanged, this, &TfrmMain::_ValumeChange);
  connect(_soundoff, &QToolButton::clicked, this, &TfrmMain::_soundoffClick);
  connect(_MediaPlayer, &IMediaPlayer::EndOfStream, this, [this] { OnEndOfStream(this); });
  connect(_MediaPlayer, &IMediaPlayer::Error, this,
          [this](IMediaPlayer::TErrorKind kind, const QString &message) {
            OnPlayerError(this, kind, message);
          });
}

bool TEngineState::eventFilter(QObject *watched, QEvent *event) {
  // The window may be half destroyed: compare with the remembered viewport first.
  if (watched == ListViewport &&
      (event->type() == QEvent::Resize || event->type() == QEvent::MouseButtonRelease)) {
    if (event->type() == QEvent::Resize && NoneShown) UpdateNonePicture(Owner);
    if (event->type() == QEvent::MouseButtonRelease) {
      // After the list has handled the click.
      QTimer::singleShot(0, Owner, [w = Owner] { w->_RzListViewClick(); });
    }
  }
  return QObject::eventFilter(watched, event);
}

void TfrmMain::StartPlayClock() {
  TEngineState *st = TEngineState::Of(this);
  st->TickClock.Reset();
  ArmForNextSecond(_Timer);
}

QString TfrmMain::SubItem(int row, int k) const {
  const QTreeWidgetItem *item = _RzListView->topLevelItem(row);
  // k is offset by one, so SubItem(i, k) reads column k + 1 and never the status column 0; e.g.
  // SubItem(i, 2) is column 3, the start time.
  return item ? item->text(k + 1) : QString();
}

// ---------------------------------------------------------------------------------------------
// Today's play sheet
// ---------------------------------------------------------------------------------------------

void TfrmMain::LoadData() {
  // Inside a tick this uses the tick's second, so the date loaded is the one being handled.
  const QDateTime now = EngineNow(this);
  PlayData.LoadedDate = DateText(now.date());
  const TTodaySheet sheet = TodayPlaySheet(now.date());
  const int page = _RzPageControl->indexOf(_PageCurrent);
  // Sheet id 0 stands for no sheet on this date.
  if (sheet.Id != 0) {
    ShowStatus();
    _RzPageControl->setTabText(page, QStringLiteral("今日播放单:") + sheet.Name);
  } else {
    _RzPageControl->setTabText(page, QStringLiteral("今日播放单:今日不播音"));
    PlayData.BroadcastState = -1;
    ShowStatus();
  }
  EngineLog(QStringLiteral("load %1: play sheet %2").arg(PlayData.LoadedDate).arg(sheet.Id));
  // With no sheet, RefreshData(0) still runs the query for group 0 and stores tag 0, which turns
  // the none picture on.
  RefreshData(sheet.Id);
}

void TfrmMain::ShowStatus() {
  QPalette pal = _Status->palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  // A state outside -1 to 2 leaves the text unchanged, in black.
  switch (PlayData.BroadcastState) {
  case -1:
    _Status->setText(QStringLiteral("今日不播音"));
    break;
  case 0:
    _Status->setText(QStringLiteral("自动播音中"));
    break;
  case 1:
    _Status->setText(QStringLiteral("已停止自动播音"));
    pal.setColor(QPalette::WindowText, Qt::red);
    break;
  case 2:
    _Status->setText(QStringLiteral("试播中"));
    break;
  default:
    break;
  }
  _Status->setPalette(pal);
}

// ---------------------------------------------------------------------------------------------
// Daily schedule list
// ---------------------------------------------------------------------------------------------

void TfrmMain::RefreshData(int groupId) {
  // The group id stays on the list as its tag; UpdateNonePicture reads it back.
  SetTag(_RzListView, groupId);
  _RzListView->clear();
  int n = 0;
  // A negative id leaves the list empty and runs no query.
  if (groupId >= 0) {
    TQuery q;
    q.Exec(QStringLiteral("select b.Playcount,a.* from _list a\n"
                          "left join _listvoice b\n"
                          "on a.uniqid=b.ulist\n"
                          "where a.ugroup=?\n"
                          "order by a.stime"),
           {groupId});
    // Both times are parsed in the system short date format against the same fixed day, so only
    // their difference counts.
    const QString format = DateTimeSettings.ShortDateFormat + QStringLiteral(" hh:mm:ss");
    QList<QTreeWidgetItem *> rows;
    for (; !q.Eof(); q.Next()) {
      ++n;
      const QString s = q.Str(QStringLiteral("stime")).trimmed();
      const QString e = q.Str(QStringLiteral("etime")).trimmed();
      const int type = q.Int(QStringLiteral("ntype"));
      const int mode = q.Int(QStringLiteral("playmode"));
      const QString value = q.Str(QStringLiteral("value"));
      QString duration;
      // Type 3 items with Isetime set show a fixed text instead of a duration.
      if (type == 3 && q.Bool(QStringLiteral("Isetime"))) {
        duration = QStringLiteral("播报完停止");
      } else {
        const QDateTime de = QDateTime::fromString(QStringLiteral("2014-01-01 ") + e, format);
        const QDateTime ds = QDateTime::fromString(QStringLiteral("2014-01-01 ") + s, format);
        // An unparsable start or end aborts the whole refresh with an exception, and the rows
        // built so far are never added to the list.
        if (!de.isValid() || !ds.isValid())
          throw std::runtime_error(
              QStringLiteral("'%1' is not a valid time").arg(de.isValid() ? s : e).toStdString());
        duration = DurationText(de, ds);
      }
      auto *item = new QTreeWidgetItem();
      item->setText(0, QStringLiteral("待播中"));
      item->setText(1, QString::number(n));
      item->setText(2, q.Str(QStringLiteral("name")).trimmed());
      item->setText(3, s);
      item->setText(4, e);
      item->setText(5, duration);
      item->setText(6, QString::number(q.Int(QStringLiteral("sndvolume"))) + QLatin1Char('%'));
      item->setText(7, ItemTypeText(type));
      item->setText(8, PlayModeText(type, mode, q.Str(QStringLiteral("Playcount"))));
      item->setText(9, value);
      item->setText(10, QString());
      // Columns 11 to 13 hold type, mode and uniqid as text, which SubItem(i, 10) to SubItem(i,
      // 12) read.
      item->setText(11, QString::number(type));
      item->setText(12, QString::number(mode));
      item->setText(13, QString::number(q.Int(QStringLiteral("uniqid"))));
      // Only types 0 and 3 have their value checked as a file path; the values of folder and
      // song-list items are not checked.
      SetRole(item, (type == 0 || type == 3) && !FileExists(value) ? irMissing : irWaiting);
      // The rows are added in one batch after the loop.
      PaintRow(item, n - 1, _RzListView->columnCount());
      rows << item;
    }
    _RzListView->addTopLevelItems(rows);
  }
  _PanelDetail->setText(QStringLiteral(" 共 ") + QString::number(n) + QStringLiteral(" 项"));
  UpdateNonePicture(this);
}

void TfrmMain::SetImageIndex() {
  for (int i = 0; i < _RzListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem *item = _RzListView->topLevelItem(i);
    // Waiting rows are skipped; playing and missing rows are reset and rechecked, so a file that
    // has since appeared returns to waiting.
    if (IconRole(item) == irWaiting) continue;
    const int type = SubItem(i, 10).toInt();
    SetRole(item, (type == 0 || type == 3) && !FileExists(SubItem(i, 8)) ? irMissing : irWaiting);
    item->setText(0, QStringLiteral("待播中"));
  }
}

void TfrmMain::_RzListViewSelectItem() {
  QTreeWidgetItem *item = _RzListView->currentItem();
  if (!item) {
    const QList<QTreeWidgetItem *> selected = _RzListView->selectedItems();
    if (selected.isEmpty()) return;
    item = selected.first();
  }
  // Column 9 holds the item's value.
  _PanelPath->setText(QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + item->text(9));
  _PanelPath->show();
  // Enabled only for type 3 items.
  _ViewVoice->setEnabled(item->text(11).toInt() == 3);
}

void TfrmMain::_RzListViewClick() {
  // Runs after the list has handled the click, so a click on empty space that cleared the
  // selection hides the path panel.
  if (!_RzListView->selectedItems().isEmpty()) return;
  _PanelPath->hide();
  _PanelPath->clear();
  _ViewVoice->setEnabled(false);
}

void TfrmMain::RzToolButton8Click() {
  QTreeWidgetItem *first = nullptr;
  // Takes the first selected row in list order, which need not be the current item.
  for (int i = 0; i < _RzListView->topLevelItemCount() && !first; ++i)
    if (_RzListView->topLevelItem(i)->isSelected()) first = _RzListView->topLevelItem(i);
  if (!first) return;
  const QString path = first->text(9);
  // Folders fail FileExists, so this opens only for items whose value is a file, showing the
  // folder that holds it.
  if (!FileExists(path)) return;
  ShellOpen(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// ---------------------------------------------------------------------------------------------
// Play clock
// ---------------------------------------------------------------------------------------------

void TfrmMain::_TimerTimer() {
  TEngineState *st = TEngineState::Of(this);
  // Re-armed for the next second also when a handler throws: the clock never stops.
  struct TRearm {
    QTimer *Timer;
    ~TRearm() { ArmForNextSecond(Timer); }
  } rearm{_Timer};
  // Seconds are taken one at a time against the clock read afresh: a tick that runs inside
  // this one (a folder listing processes events) goes on with the seconds after the one in
  // hand, and this one then finds them handled.
  while (const auto second = st->TickClock.Take(Clock::now())) {
    const THandling handling(st, *second);
    HandleTickSecond(this, *second);
  }
  // After the play seconds, end-time seconds not yet reached inside a tick are caught up to the
  // live clock.
  if (st->StopCheckOn) CatchUpStopCheck(this);
}

void TfrmMain::_StopTimerTimer() {
  TEngineState *st = TEngineState::Of(this);
  struct TRearm {
    TfrmMain *W;
    TEngineState *St;
    ~TRearm() {
      // Re-armed only while the check is on; once an end time is handled, the check is off and the
      // timer lapses.
      if (St->StopCheckOn) ArmForNextSecond(W->_StopTimer);
    }
  } rearm{this, st};
  CatchUpStopCheck(this);
}

void TfrmMain::StartPlay(const QString &t) {
  TEngineState *st = TEngineState::Of(this);
  int row = -1;
  for (int i = 0; i < _RzListView->topLevelItemCount(); ++i) {
    // An exact text match, e.g. an item at 08:00:00 starts only in that second.
    if (SubItem(i, 2) == t) {
      row = i;
      break;
    }
  }
  if (row < 0) return;
  const QDateTime second = EngineNow(this);
  const int itemId = SubItem(row, 12).toInt();
  // Each item id and time starts at most once per date, so a catch-up or a reload within the same
  // second does not restart it.
  const QString key = TStartedItems::Key(itemId, t);
  if (st->Started.Contains(second.date(), key)) {
    EngineLog(QStringLiteral("skip %1 %2: started already today").arg(t, SubItem(row, 1)));
    return;
  }
  st->Started.Insert(second.date(), key);

  StopPlay();
  PlayData.ItemIndex = row;
  st->ItemId = itemId;
  PlayData.StopTime = SubItem(row, 3);
  // The stop time comes from column 4, and the end check starts from this second.
  SwitchStopCheckOn(this, second);

  const QString name = SubItem(row, 1);
  const int type = SubItem(row, 10).toInt();
  const int mode = SubItem(row, 11).toInt();
  EngineLog(
      QStringLiteral("start %1 %2 [%3] until %4").arg(t).arg(itemId).arg(name, PlayData.StopTime));
  // A volume that is not a number throws here, after the item has been recorded as started and the
  // previous one stopped.
  ProcessSoundValume(SubItem(row, 5));
  PlayData.PlayInfo =
      QStringLiteral("类型:") + SubItem(row, 6) + QStringLiteral("  模式:") + SubItem(row, 7);
  lblPlayCaption->setText(QStringLiteral("正在播放单 [") + name + QStringLiteral("] 中的内容:"));
  if (type == 3) {
    _PanelVoice->show();
    _TrackBar->hide();
    _StopPlay->setText(QStringLiteral("停止播报"));
  } else {
    _PanelVoice->hide();
    _TrackBar->show();
    _StopPlay->setText(QStringLiteral("停止播放"));
  }
  QTreeWidgetItem *item = _RzListView->topLevelItem(row);
  item->setText(0, QStringLiteral("播放中"));
  SetRole(item, irPlaying);
  // Index, type and mode are set before LoadData_PlayList, which reads them through
  // GetPlayPathValue and the track-end logic.
  PlayData.TrackIndex = 0;
  PlayData.ItemType = type;
  PlayData.ItemPlayMode = mode;
  LoadData_PlayList(row, type, mode);
}

void TfrmMain::StopPlay() {
  // A trial in progress (state 2) is ended by the trial's own stop first.
  PlayData.BroadcastState = Tag(_StopAutoPlay);
  ShowStatus();
  lblPlayCaption->setText(QStringLiteral("播放列表"));
  _RzListViewPlayList->clear();
  _contenttext->clear();
  _contenttext->hide();
  // This runs before the voice panel is hidden, because _StopPlayClick uses the panel's visibility
  // to choose VoiceStop over stopping the player.
  _StopPlayClick();
  _PanelVoice->hide();
  SetImageIndex();
  NextPlay();
}

void TfrmMain::NextPlay() {
  const QString t = TimeText(EngineNow(this));
  for (int i = 0; i < _RzListView->topLevelItemCount(); ++i) {
    // Rows are ordered by start time and compared as text, which orders correctly while both sides
    // have the hh:mm:ss form; the first row at or after now is the next one.
    if (SubItem(i, 2) >= t) {
      // Tag 0 means an item is still due; the -1 below marks the day as done, which
      // HandleStopSecond tests before a shutdown.
      SetTag(lblPlayCaption, 0);
      lblPlayCaption->setText(QStringLiteral("下一个要播放的播放单: [") + SubItem(i, 1) +
                              QStringLiteral("] 计划:") + SubItem(i, 2));
      return;
    }
  }
  lblPlayCaption->setText(QStringLiteral("今日已播完."));
  SetTag(lblPlayCaption, -1);
}

void TfrmMain::_StopAutoPlayClick() {
  if (Tag(_StopAutoPlay) == 1) {
    SetTag(_StopAutoPlay, 0);
    _StopAutoPlay->setText(QStringLiteral("停止自动播音"));
    _StopAutoPlay->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    PlayData.BroadcastState = 0;
    ShowStatus();
    NextPlay();
    EngineLog(QStringLiteral("automatic play on"));
  } else {
    SetImageIndex();
    SetTag(_StopAutoPlay, 1);
    _StopAutoPlay->setText(QStringLiteral("开始自动播音"));
    _StopAutoPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    lblPlayCaption->setText(QStringLiteral("播放列表:"));
    PlayData.BroadcastState = 1;
    ShowStatus();
    // A folder listing in progress is dropped, and a track is stopped only while the stop button
    // is enabled.
    AbandonLoad(this);
    if (_StopPlay->isEnabled()) _StopPlayClick();
    _RzListViewPlayList->clear();
    EngineLog(QStringLiteral("automatic play off"));
  }
}

void TfrmMain::RefreshAfterPlaySheets() {
  TEngineState *st = TEngineState::Of(this);
  LoadData();
  // An empty list leaves no item in progress.
  if (_RzListView->topLevelItemCount() == 0) PlayData.ItemIndex = -1;
  if (PlayData.ItemIndex >= 0) {
    // The item in progress is found again by its id: the editor may have moved rows.
    int row = -1;
    for (int i = 0; i < _RzListView->topLevelItemCount() && row < 0; ++i)
      if (SubItem(i, 12).toInt() == st->ItemId) row = i;
    // -1 when the item was removed from the sheet.
    PlayData.ItemIndex = row;
    // The stop time is taken from the edited row only while the end check is still on.
    if (row >= 0 && st->StopCheckOn) PlayData.StopTime = SubItem(row, 3);
  }
  NextPlay();
}

void TfrmMain::RefreshAfterPlan() {
  LoadData();
  NextPlay();
}

// ---------------------------------------------------------------------------------------------
// Item playback
// ---------------------------------------------------------------------------------------------

void TfrmMain::LoadData_PlayList(int row, int itemType, int playMode) {
  TEngineState *st = TEngineState::Of(this);
  _RzListViewPlayList->clear();
  // A new item shows each error box again.
  st->ErrorShown.clear();
  // This load's number; any later load or stop raises LoadSeq and makes this load stale.
  const quint64 load = ++st->LoadSeq;
  // An invalid row returns only after the list has been cleared and the number taken, so a stale
  // listing is still dropped.
  if (row < 0 || row >= _RzListView->topLevelItemCount()) return;
  const QString value = SubItem(row, 8);
  auto makeRow = [this](const QString &number, const QString &name, const QString &path,
                        int index) {
    auto *item = new QTreeWidgetItem({number, name, path});
    // Each row is marked missing when its path is not a file and is coloured by its running index.
    SetRole(item, FileExists(path) ? irTrack : irTrackMissing);
    PaintRow(item, index, 3);
    return item;
  };
  switch (itemType) {
  case 0:
    _RzListViewPlayList->addTopLevelItem(
        makeRow(QStringLiteral("1"), QFileInfo(value).fileName(), value, 0));
    PlayData.TrackIndex = 0;
    // A single file is always row 0.
    CurrentPlay(value);
    break;
  case 1: {
    TQuery q;
    // Matches every detail row of every list with this name; an unknown name gives no rows,
    // CurrentPlay then gets an empty path, and the track timer ends the item by its play mode.
    q.Exec(QStringLiteral("select * from _MList_detail\n"
                          "where uMlist in \n"
                          "(select uniqid from _MList where name=?)"),
           {value});
    QList<QTreeWidgetItem *> rows;
    for (; !q.Eof(); q.Next())
      rows << makeRow(QString::number(rows.size() + 1), q.Str(QStringLiteral("filename")),
                      q.Str(QStringLiteral("filefullname")), int(rows.size()));
    _RzListViewPlayList->addTopLevelItems(rows);
    if (rows.isEmpty()) EngineLog(QStringLiteral("song list '%1' is empty or gone").arg(value));
    CurrentPlay(GetPlayPathValue(itemType, playMode));
    break;
  }
  case 2: {
    QStringList listing;
    {
      // The listing keeps the window alive; whatever starts or stops meanwhile wins.
      ++st->ListingDepth;
      // The guard lowers the depth even if the listing throws, so end-of-stream and track-timer
      // handling resume.
      struct Guard {
        int &depth;
        ~Guard() { --depth; }
      } guard{st->ListingDepth};
      // Every name in listing order; FolderTracks filters them through the audio masks.
      listing = GetFolderFiles(value, QStringLiteral("*.*"));
    }
    // A stop, a new item or switching automatic play off during the listing raised LoadSeq, so the
    // result is dropped and nothing plays.
    if (load != st->LoadSeq) {
      EngineLog(QStringLiteral("listing of %1 dropped: superseded").arg(value));
      return;
    }
    const QList<TTrackEntry> tracks = FolderTracks(value, listing);
    QList<QTreeWidgetItem *> rows;
    rows.reserve(tracks.size());
    for (const TTrackEntry &t : tracks)
      rows << makeRow(QString::number(t.Number), t.Name, t.Path, int(rows.size()));
    _RzListViewPlayList->addTopLevelItems(rows);
    if (rows.isEmpty()) EngineLog(QStringLiteral("folder '%1' has no audio files").arg(value));
    CurrentPlay(GetPlayPathValue(itemType, playMode));
    break;
  }
  case 3:
    // Type 3 items are handed to StartAnnouncement and get no track rows.
    StartAnnouncement(row);
    break;
  default:
    break;
  }
}

QString TfrmMain::GetPlayPathValue(int itemType, int playMode) {
  const int rows = _RzListViewPlayList->topLevelItemCount();
  // RandomBetween supplies the row for the random modes.
  const int index = ChooseTrack(itemType, playMode, PlayData.TrackIndex, rows, RandomBetween);
  if (index < 0) return QString();
  // Written back so that a wrap to 0 persists.
  PlayData.TrackIndex = index;
  // Column 2 of a track row holds its full path.
  return _RzListViewPlayList->topLevelItem(index)->text(2);
}

void TfrmMain::CurrentPlay(const QString &path) {
  TEngineState *st = TEngineState::Of(this);
  const bool exists = FileExists(path);
  // Only an existing file gets the current marker; a missing one keeps its missing icon.
  if (exists) SetRole(_RzListViewPlayList->topLevelItem(PlayData.TrackIndex), irTrackCurrent);
  _PanelPlayShow->setText(PlayData.PlayInfo + QStringLiteral(" 当前正在播放:") +
                          QFileInfo(path).fileName());
  // Every start, even of a missing file, is a new track number, so an end handled for the previous
  // track does not block this one.
  ++st->TrackSeq;
  st->EndOfStream = false;
  if (exists) {
    // The next file reuses the open player: a stopped player takes the new file at once.
    if (_MediaPlayer->IsOpen() && _MediaPlayer->Mode() == IMediaPlayer::mpPlaying)
      _MediaPlayer->Stop();
  } else {
    _MediaPlayer->StopAndClose();
  }
  EngineLog(
      QStringLiteral("track %1%2").arg(path, exists ? QString() : QStringLiteral(" (missing)")));
  if (exists) {
    PlayData.TrackOpened = true;
    // TrackOpened is set before the call and cleared on failure, after OpenAndPlay has reported
    // the error.
    if (!OpenAndPlay(this, path, true)) PlayData.TrackOpened = false;
  } else {
    PlayData.TrackOpened = false;
  }
  // The stop button, the bar and the track timer go on even for a missing file, so the next tick
  // runs the track-end logic.
  _StopPlay->setEnabled(true);
  _TrackBar->setEnabled(true);
  _TrackTimer->start();
}

void TfrmMain::_TrackTimerTimer() {
  TEngineState *st = TEngineState::Of(this);
  // Progress: the bar follows the player without seeking it.
  {
    const QSignalBlocker block(_TrackBar);
    if (_MediaPlayer->IsOpen()) {
      const qint64 length = _MediaPlayer->Length();
      if (length > 0 && _TrackBar->maximum() != int(length)) _TrackBar->setMaximum(int(length));
      // After an end of stream the bar stays at the maximum that OnEndOfStream set.
      if (!st->EndOfStream) _TrackBar->setValue(int(_MediaPlayer->Position()));
    }
  }
  if (_MediaPlayer->IsOpen() && _MediaPlayer->Mode() == IMediaPlayer::mpPlaying)
    _StopPlay->setEnabled(true);
  // No end handling during a folder listing, and never twice for the same track.
  if (st->ListingDepth > 0 || st->EndHandledSeq == st->TrackSeq) return;
  const bool ended =
      st->EndOfStream || (_TrackBar->maximum() > 0 && _TrackBar->value() >= _TrackBar->maximum());
  // A track still playing waits; one that never opened is handled at once as not ended, which
  // marks its row missing.
  if (!ended && PlayData.TrackOpened) return;
  TrackEnded(this, ended);
}

void TfrmMain::_RzListViewPlayListDblClick() {
  const QList<QTreeWidgetItem *> selected = _RzListViewPlayList->selectedItems();
  if (selected.isEmpty()) return;
  // The old current row drops its current marker and is set by whether its file exists.
  if (QTreeWidgetItem *old = _RzListViewPlayList->topLevelItem(PlayData.TrackIndex))
    SetRole(old, FileExists(old->text(2)) ? irTrack : irTrackMissing);
  // The index is set before CurrentPlay, which marks that row as current.
  PlayData.TrackIndex = _RzListViewPlayList->indexOfTopLevelItem(selected.first());
  CurrentPlay(selected.first()->text(2));
}

void TfrmMain::_StopPlayClick() {
  // Any folder listing in progress is dropped first, even when only an announcement is stopped.
  AbandonLoad(this);
  if (!_PanelVoice->isHidden()) { // also while the window is minimised to the tray
    VoiceStop();
    return;
  }
  _MediaPlayer->StopAndClose();
  PlaybackReset(this);
  // The row becomes a plain track or a missing one, by whether it opened.
  if (QTreeWidgetItem *row = _RzListViewPlayList->topLevelItem(PlayData.TrackIndex))
    SetRole(row, PlayData.TrackOpened ? irTrack : irTrackMissing);
}

// ---------------------------------------------------------------------------------------------
// Progress and volume
// ---------------------------------------------------------------------------------------------

void TfrmMain::_TrackBarChange(int position) {
  const IMediaPlayer::TMPModes mode = _MediaPlayer->Mode();
  // Acts only on an open player that is playing or paused; the engine's own bar updates block this
  // signal, so only user moves seek.
  if (!_MediaPlayer->IsOpen() ||
      (mode != IMediaPlayer::mpPlaying && mode != IMediaPlayer::mpPaused))
    return;
  _MediaPlayer->Seek(position);
  _MediaPlayer->Play();
}

void TfrmMain::ProcessSoundValume(const QString &volumeText) {
  QString digits = volumeText;
  // 75% and 75 both give 75; text that is not a whole number throws.
  digits.remove(QLatin1Char('%'));
  bool ok = false;
  const int n = digits.trimmed().toInt(&ok);
  if (!ok)
    throw std::invalid_argument(
        QStringLiteral("'%1' is not a valid integer value").arg(digits).toStdString());
  _Valume->setToolTip(QStringLiteral("音量:") + QString::number(n) + QStringLiteral("%"));
  // The program's own output level, on both channels of every player.
  TOutputLevel::Instance().SetLevel(n);
  // This emits valueChanged, which calls here again with the same number; that second setValue
  // changes nothing, so the recursion stops.
  _Valume->setValue(n);
}

void TfrmMain::_ValumeChange(int position) { ProcessSoundValume(QString::number(position)); }

void TfrmMain::_soundoffClick() {
  if (!_soundoff->property("Muted").toBool()) {
    _soundoff->setProperty("Muted", true);
    _soundoff->setIcon(style()->standardIcon(QStyle::SP_MediaVolumeMuted));
    // The volume before muting is kept in the button's tag and restored on unmute.
    SetTag(_soundoff, _Valume->value());
    // Setting 0 also moves the slider to 0.
    ProcessSoundValume(QStringLiteral("0"));
  } else {
    _soundoff->setProperty("Muted", false);
    _soundoff->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    ProcessSoundValume(QString::number(Tag(_soundoff)));
  }
}
