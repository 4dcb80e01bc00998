// The main window as the broadcast engine's view: today's schedule, the tracks, the captions,
// the status and the announcement panel, rendered from the engine's state and signals; and
// the operator's commands on today's page, handed to the engine.
#include "app/pMain.h"
#include "app/pMainModels.h"
#include "app/pNoticeList.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pStateText.h"
#include "platform/pDialogs.h"
#include "platform/pShell.h"
#include "station/pNotices.h"
#include "station/pStation.h"
#include "ui_pMain.h"
#include "voice/pFormVoice.h"
#include "voice/pShowContent.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>

namespace {
// Icons come from the application's style at the time of the call, so they follow whichever style
// is set then.
QIcon StdIcon(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

// A slider style whose left click on the groove sets the value where it was clicked.
class TClickToSeekStyle : public QProxyStyle {
public:
  // The owner becomes the style's Qt parent, so the style is deleted with the slider it is given
  // to, since QWidget::setStyle does not take ownership of a style.
  explicit TClickToSeekStyle(QWidget *owner) { setParent(owner); }
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    // SH_Slider_AbsoluteSetButtons names the mouse buttons that jump the handle straight to the
    // clicked point. Returning the left button makes a left click seek instead of paging, and
    // every other hint keeps the base style's answer.
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Sets a slider's value without running its change handler.
void SetQuietly(QSlider *slider, int value) {
  // The blocker holds back the slider's signals until it goes out of scope, so valueChanged never
  // reaches the change handler and the engine is not sent back the value it just reported.
  const QSignalBlocker block(slider);
  slider->setValue(value);
}
} // namespace

// Dereferences FEngine and FStation and uses the ui's widgets, so all of them must exist before
// this runs. It also makes this window the event filter of the schedule list's viewport.
void TfrmMain::ConnectEngine() {
  TBroadcastEngine *e = FEngine;
  connect(e, &TBroadcastEngine::ScheduleChanged, this, &TfrmMain::RenderSchedule);
  connect(e, &TBroadcastEngine::RowStateChanged, this, &TfrmMain::RenderRow);
  connect(e, &TBroadcastEngine::StatusChanged, this, &TfrmMain::RenderStatus);
  connect(e, &TBroadcastEngine::PlayCaptionChanged, this, [this](const TPlayCaption &caption) {
    ui->lblPlayCaption->setText(StateText::PlayCaption(caption));
  });
  connect(e, &TBroadcastEngine::TracksChanged, this, &TfrmMain::RenderTracks);
  connect(e, &TBroadcastEngine::TrackStateChanged, this, &TfrmMain::RenderTrack);
  connect(e, &TBroadcastEngine::NowPlayingChanged, this, [this](const TNowPlaying &nowPlaying) {
    ui->_PanelPlayShow->setText(StateText::NowPlaying(nowPlaying));
  });
  connect(e, &TBroadcastEngine::ControlsChanged, this, &TfrmMain::RenderControls);
  connect(e, &TBroadcastEngine::PositionChanged, this, &TfrmMain::RenderPosition);
  connect(e, &TBroadcastEngine::VolumeChanged, this, &TfrmMain::RenderVolume);
  connect(e, &TBroadcastEngine::MutedChanged, this, &TfrmMain::RenderMuted);
  connect(e, &TBroadcastEngine::AnnouncementChanged, this, &TfrmMain::RenderAnnouncement);
  // ConnectNotices adds a new button to the status bar, so running ConnectEngine a second time
  // would add a second button and double every connection.
  ConnectNotices();

  connect(ui->_StopAutoPlay, &QToolButton::clicked, this, &TfrmMain::_StopAutoPlayClick);
  connect(ui->_StopPlay, &QPushButton::clicked, this, &TfrmMain::_StopPlayClick);
  connect(ui->RzToolButton8, &QToolButton::clicked, this, &TfrmMain::OpenFileLocationClick);
  connect(ui->_RzListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TfrmMain::_RzListViewSelectItem);
  // The filter sits on the viewport rather than the view, because that is where resizes (which
  // resize the none picture) and mouse releases (which can clear the path panel) arrive.
  ui->_RzListView->viewport()->installEventFilter(this);
  connect(ui->_RzListViewPlayList, &QTreeView::doubleClicked, this,
          [this] { _RzListViewPlayListDblClick(); });
  // Every valueChanged seeks the engine. RenderPosition blocks the slider's signals, so only the
  // user's drags and clicks reach Seek.
  connect(ui->_TrackBar, &QSlider::valueChanged, this, &TfrmMain::_TrackBarChange);
  // A click on the progress bar's groove moves to where it was clicked (not a page step).
  ui->_TrackBar->setStyle(new TClickToSeekStyle(ui->_TrackBar));
  connect(ui->_Valume, &QSlider::valueChanged, this, &TfrmMain::_VolumeChange);
  connect(ui->_soundoff, &QToolButton::clicked, this, &TfrmMain::_soundoffClick);
  connect(ui->_ViewVoice, &QToolButton::clicked, this, &TfrmMain::_ViewVoiceClick);
  connect(ui->_InsertPlayVoice, &QToolButton::clicked, this, &TfrmMain::_InsertPlayVoiceClick);
}

// ---------------------------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------------------------

void TfrmMain::RenderSchedule() {
  // The tab is found by its page widget, so the title lands on today's page wherever that tab
  // sits.
  const int page = ui->_RzPageControl->indexOf(ui->_PageCurrent);
  ui->_RzPageControl->setTabText(
      page,
      StateText::TodaySheet(FEngine->SheetId(), FEngine->SheetName(), FEngine->SheetSpecial()));
  FScheduleModel->Reset();
  const QList<TScheduleItem> &items = FEngine->Items();
  // The count is read after the model reset; for example, 12 items gives " 共 12 项".
  ui->_PanelDetail->setText(QStringLiteral(" 共 ") + QString::number(items.size()) +
                            QStringLiteral(" 项"));
  // Runs on every schedule change because a sheet id of 0 decides whether the none picture is
  // painted.
  UpdateNonePicture();
}

void TfrmMain::RenderRow(int row) { FScheduleModel->RowChanged(row); }

void TfrmMain::RenderStatus() {
  QPalette pal = ui->_Status->palette();
  // A broadcast state of 1 paints the status text red; any other value paints it black.
  pal.setColor(QPalette::WindowText,
               FEngine->BroadcastState() == 1 ? QColor(Qt::red) : QColor(Qt::black));
  const QString text = StateText::Status(FEngine->Status());
  // An empty status text keeps the previous text on the label, while the colour and the auto-play
  // button are still updated.
  if (!text.isEmpty()) ui->_Status->setText(text);
  ui->_Status->setPalette(pal);
  const bool stopped = FEngine->AutoPlayStopped();
  ui->_StopAutoPlay->setText(StateText::AutoPlayButton(stopped));
  // When auto play is stopped, the button offers play; otherwise it offers stop.
  ui->_StopAutoPlay->setIcon(StdIcon(stopped ? QStyle::SP_MediaPlay : QStyle::SP_BrowserStop));
}

void TfrmMain::RenderTracks() {
  FTrackModel->Reset();
  const QList<TTrack> &tracks = FEngine->Tracks();
  // The number column is as wide as the highest number (with its icon), so "10" is not "…".
  if (!tracks.isEmpty()) {
    const QFontMetrics fm(ui->_RzListViewPlayList->font());
    // The width is measured from the last track's number. For example, "10" at 7 pixels per digit
    // with a 16-pixel icon gives 14 + 16 + 20 = 50, and the width never drops below 40.
    const int number = fm.horizontalAdvance(QString::number(tracks.last().Number));
    // An invalid iconSize means none was set on the view, so the style's small icon size is used
    // instead.
    const int icon = ui->_RzListViewPlayList->iconSize().isValid()
                         ? ui->_RzListViewPlayList->iconSize().width()
                         : ui->_RzListViewPlayList->style()->pixelMetric(QStyle::PM_SmallIconSize);
    ui->_RzListViewPlayList->setColumnWidth(tcNumber, std::max(40, number + icon + 20));
  }
}

void TfrmMain::RenderTrack(int index) { FTrackModel->TrackChanged(index); }

void TfrmMain::RenderControls() {
  // An announcement swaps the progress bar for the voice panel, and the stop button's text follows
  // the same flag.
  const bool voice = FEngine->IsAnnouncement();
  ui->_PanelVoice->setVisible(voice);
  ui->_TrackBar->setVisible(!voice);
  ui->_StopPlay->setText(StateText::StopButton(voice));
  ui->_StopPlay->setEnabled(FEngine->StopEnabled());
  ui->_TrackBar->setEnabled(FEngine->ProgressEnabled());
}

void TfrmMain::RenderPosition(qint64 positionMs, qint64 lengthMs) {
  // Blocking here keeps these programmatic changes from reaching _TrackBarChange, which would seek
  // the engine to where it already is.
  const QSignalBlocker block(ui->_TrackBar);
  if (ui->_TrackBar->minimum() != 0) ui->_TrackBar->setMinimum(0);
  // Position and length are narrowed to int milliseconds, and the range is touched only when it
  // changes. For example, a 3-minute track sets the maximum to 180000.
  if (ui->_TrackBar->maximum() != int(lengthMs)) ui->_TrackBar->setMaximum(int(lengthMs));
  ui->_TrackBar->setValue(int(positionMs));
}

void TfrmMain::RenderVolume(int percent) {
  ui->_Valume->setToolTip(QStringLiteral("音量:") + QString::number(percent) + QStringLiteral("%"));
  // The slider is set without signals, so the engine is not asked to set the volume it just
  // reported.
  SetQuietly(ui->_Valume, percent);
}

void TfrmMain::RenderMuted(bool muted) {
  ui->_soundoff->setIcon(StdIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TfrmMain::RenderAnnouncement() {
  const bool shown = FEngine->AnnouncementShown();
  // The text is replaced only when it differs, so a repeated signal leaves the editor's cursor and
  // scroll position alone.
  if (ui->_contenttext->toPlainText() != FEngine->AnnouncementText())
    ui->_contenttext->setPlainText(FEngine->AnnouncementText());
  ui->_contenttext->setVisible(shown);
  const TVoiceSettings &v = FEngine->Voice();
  // A voice index at or past the end of the combo box selects nothing (-1) rather than keeping an
  // older choice.
  ui->_voiceList->setCurrentIndex(v.Voice < ui->_voiceList->count() ? v.Voice : -1);
  ui->_VoiceVolume->setValue(v.Volume);
  ui->_VoiceSpeed->setValue(v.Speed);
  ui->_PlayCount->setValue(v.PlayCount);
  ui->_BGSound->setText(v.Background);
  ui->_IsHintSound->setChecked(v.HintSound);
  ui->_chkBG->setChecked(v.BackgroundOn);
}

void TfrmMain::UpdateNonePicture() {
  // The none.bmp picture on the list of a day without play sheet: painted as the list's
  // background, white elsewhere, at a sixth of the list's width and height.
  QWidget *viewport = ui->_RzListView->viewport();
  // The picture is shown only for sheet id 0 with a loaded picture. FNoneShown records whether the
  // list's palette currently holds it.
  const bool show = FEngine->SheetId() == 0 && !FNonePicture.isNull();
  if (!show) {
    // The saved palette is put back only on the change from shown to hidden.
    if (FNoneShown) {
      ui->_RzListView->setPalette(FListPalette);
      FNoneShown = false;
    }
    return;
  }
  // The list's own palette is saved only when the picture first goes up, so later resizes do not
  // store the picture palette as the original.
  if (!FNoneShown) FListPalette = ui->_RzListView->palette();
  // expandedTo keeps the pixmap at least 1×1 while the viewport has no size yet.
  QPixmap background(viewport->size().expandedTo(QSize(1, 1)));
  background.fill(Qt::white);
  {
    QPainter p(&background);
    // The offset is taken from the view's size, though the pixmap is the viewport's. For example,
    // a 600×360 view puts the picture's top-left corner at 100,60.
    p.drawPixmap(int(std::lround(ui->_RzListView->width() / 6.0)),
                 int(std::lround(ui->_RzListView->height() / 6.0)), FNonePicture);
  }
  QPalette pal = FListPalette;
  pal.setBrush(QPalette::Base, QBrush(background));
  // Alternate rows are made transparent so the background shows through them as well.
  pal.setColor(QPalette::AlternateBase, Qt::transparent);
  ui->_RzListView->setPalette(pal);
  FNoneShown = true;
}

void TfrmMain::ConnectNotices() {
  // A failure during play (a file, the speech engine, the sound output) opens no box: it is
  // said on the status bar and kept in the notice list, whose button shows the count.
  TNotices &notices = FStation->Notices();
  auto *button = new QToolButton(ui->RzStatusBar1);
  button->setObjectName(QStringLiteral("_Notices"));
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setIcon(StdIcon(QStyle::SP_MessageBoxWarning));
  ui->RzStatusBar1->addPermanentWidget(button);
  // The lambda runs once with the current count so the button starts right, then again on each
  // CountChanged. With zero notices the button is hidden.
  const auto count = [button](int n) {
    button->setText(QStringLiteral("提示 %1").arg(n));
    button->setVisible(n > 0);
  };
  count(notices.Count());
  // Using the button as the context object ends the connection if the button is deleted.
  connect(&notices, &TNotices::CountChanged, button, count);
  connect(&notices, &TNotices::Added, this, [this](const TNotice &notice) {
    // Each new notice shows on the status bar for kNoticeShownMs and replaces any message already
    // there.
    ui->RzStatusBar1->showMessage(notice.Text, kNoticeShownMs);
  });
  // The lambda keeps a reference to the station's notice list, so that list must live as long as
  // the button.
  connect(button, &QToolButton::clicked, this, [this, &notices] {
    // The window is made on the first click and kept; later clicks show and raise the same window.
    if (!FNoticeList) FNoticeList = new TfrmNoticeList(notices, this);
    FNoticeList->show();
    FNoticeList->raise();
  });
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
  if (ui->_RzListView && watched == ui->_RzListView->viewport()) {
    // Resizes matter only while the picture is shown, because the background pixmap is sized to
    // the viewport.
    if (event->type() == QEvent::Resize && FNoneShown) UpdateNonePicture();
    // After the list has handled the click.
    if (event->type() == QEvent::MouseButtonRelease)
      QTimer::singleShot(0, this, &TfrmMain::_RzListViewClick);
  }
  // The announcement text stands in the track list's place while it is shown.
  if (ui->_contenttext && watched == ui->_contenttext &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    ui->_RzListViewPlayList->setHidden(event->type() == QEvent::Show);
  // Events are only observed here; every one is passed on and none is consumed.
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

int TfrmMain::SelectedRow() const {
  // Returns the lowest selected row, or -1 with no selection. For example, with rows 5, 2 and 7
  // selected it returns 2, whatever order they were selected in.
  const QModelIndexList rows = ui->_RzListView->selectionModel()->selectedRows();
  int first = -1;
  for (const QModelIndex &index : rows)
    if (first < 0 || index.row() < first) first = index.row();
  return first;
}

void TfrmMain::_StopAutoPlayClick() { FEngine->ToggleAutoPlay(); }

void TfrmMain::_StopPlayClick() { FEngine->StopCurrent(); }

void TfrmMain::_RzListViewPlayListDblClick() {
  const QModelIndexList selected = ui->_RzListViewPlayList->selectionModel()->selectedRows();
  // The clicked index is ignored and only the first selected row plays; with nothing selected a
  // double click does nothing.
  if (selected.isEmpty()) return;
  FEngine->PlayTrack(selected.first().row());
}

void TfrmMain::_RzListViewSelectItem() {
  QModelIndex current = ui->_RzListView->currentIndex();
  // The current index is used only when its row is selected. Otherwise the lowest selected row
  // stands in, so a selection made without moving the current index still shows a path.
  if (!current.isValid() || !ui->_RzListView->selectionModel()->isRowSelected(current.row())) {
    const int row = SelectedRow();
    if (row < 0) return;
    current = FScheduleModel->index(row, 0);
  }
  const int row = current.row();
  // The bounds check stops any row outside the engine's current item list from being read.
  if (row < 0 || row >= FEngine->Items().size()) return;
  const TScheduleItem &it = FEngine->Items().at(row);
  ui->_PanelPath->setText(QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + it.Value);
  ui->_PanelPath->show();
  // Only type 3 items enable the view button, which matches the check in _ViewVoiceClick.
  ui->_ViewVoice->setEnabled(it.Type == 3);
}

void TfrmMain::_RzListViewClick() {
  // Runs from the event loop after a mouse release. It hides and clears the path panel only when
  // the click left nothing selected.
  if (ui->_RzListView->selectionModel()->hasSelection()) return;
  ui->_PanelPath->hide();
  ui->_PanelPath->clear();
  ui->_ViewVoice->setEnabled(false);
}

void TfrmMain::OpenFileLocationClick() {
  const int row = SelectedRow();
  if (row < 0 || row >= FEngine->Items().size()) return;
  const QString path = FEngine->Items().at(row).Value;
  // Only an existing file is acted on; an empty value or a folder does nothing. What opens is the
  // folder that holds the file.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  ShellOpen(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// The position arrives in the milliseconds range that RenderPosition gave the slider.
void TfrmMain::_TrackBarChange(int position) { FEngine->Seek(position); }

void TfrmMain::_VolumeChange(int position) { FEngine->SetVolume(position); }

void TfrmMain::_soundoffClick() { FEngine->ToggleMute(); }

void TfrmMain::_ViewVoiceClick() {
  const int row = SelectedRow();
  if (row < 0 || row >= FEngine->Items().size()) return;
  const TScheduleItem &it = FEngine->Items().at(row);
  // Requires both type 3 and an existing file, and the editor runs only after OpenFile succeeds.
  if (it.Type != 3 || !QFileInfo(it.Value).isFile()) return;
  TfrmShowContent &editor = TfrmShowContent::Instance(this);
  if (editor.OpenFile(it.Value)) editor.Execute();
}

void TfrmMain::_InsertPlayVoiceClick() {
  // The pause and the resume bracket the dialog's Execute call, so resuming happens only after
  // Execute returns.
  FEngine->PauseForInsert(TInsertKind::Voice);
  TfrmFormVoice::Instance(this).Execute();
  FEngine->ResumeAfterInsert();
}

// Unlike the insert command, this opens the same dialog without pausing the engine.
void TfrmMain::InstantVoiceClick() { TfrmFormVoice::Instance(this).Execute(); }
