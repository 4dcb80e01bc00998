// The main window as the broadcast engine's view: today's schedule, the tracks, the captions,
// the status and the announcement panel, rendered from the engine's state and signals; and
// the operator's commands on today's page, handed to the engine.
#include "app/pMain.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pStateText.h"
#include "platform/pDialogs.h"
#include "platform/pIcons.h"
#include "platform/pShell.h"
#include "ui_pMain.h"
#include "voice/pFormVoice.h"
#include "voice/pShowContent.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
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
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

namespace {
QIcon StdIcon(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

QIcon RowIcon(TRowState state) {
  switch (state) {
  case TRowState::Playing:
  case TRowState::Trial:
    return StdIcon(QStyle::SP_MediaPlay);
  case TRowState::Missing:
  case TRowState::Invalid:
    return StdIcon(QStyle::SP_MessageBoxWarning);
  case TRowState::Waiting:
  default:
    return StdIcon(QStyle::SP_FileIcon);
  }
}

QIcon TrackIcon(TTrackState state) {
  static const QIcon grey = NoteIcon(QColor(128, 128, 128));
  static const QIcon green = NoteIcon(QColor(0, 128, 0));
  switch (state) {
  case TTrackState::Current:
    return green;
  case TTrackState::Missing:
    return StdIcon(QStyle::SP_MessageBoxWarning);
  case TTrackState::Waiting:
  default:
    return grey;
  }
}

void PaintRow(QTreeWidgetItem *item, int index, int columns) {
  const QBrush brush(QColor::fromRgba(RowColor(index)));
  for (int c = 0; c < columns; ++c)
    item->setBackground(c, brush);
}

// A slider style whose left click on the groove sets the value where it was clicked.
class TClickToSeekStyle : public QProxyStyle {
public:
  explicit TClickToSeekStyle(QWidget *owner) { setParent(owner); }
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Sets a slider's value without running its change handler.
void SetQuietly(QSlider *slider, int value) {
  const QSignalBlocker block(slider);
  slider->setValue(value);
}
} // namespace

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
  connect(e, &TBroadcastEngine::PlayError, this, [this](const QString &path, const QString &error) {
    ShowPlayError(StateText::PlayErrorMessage(path, error));
  });
  connect(e, &TBroadcastEngine::VoiceUnavailable, this, [this](const QString &error) {
    Dialogs::Warning(this, StateText::VoiceUnavailableMessage(error));
  });
  connect(e, &TBroadcastEngine::VoiceError, this, [this](const QString &error) {
    Dialogs::Warning(this, StateText::VoiceErrorMessage(error));
  });

  connect(ui->_StopAutoPlay, &QToolButton::clicked, this, &TfrmMain::_StopAutoPlayClick);
  connect(ui->_StopPlay, &QPushButton::clicked, this, &TfrmMain::_StopPlayClick);
  connect(ui->RzToolButton8, &QToolButton::clicked, this, &TfrmMain::OpenFileLocationClick);
  connect(ui->_RzListView, &QTreeWidget::itemSelectionChanged, this,
          &TfrmMain::_RzListViewSelectItem);
  ui->_RzListView->viewport()->installEventFilter(this);
  connect(ui->_RzListViewPlayList, &QTreeWidget::itemDoubleClicked, this,
          [this] { _RzListViewPlayListDblClick(); });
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
  const int page = ui->_RzPageControl->indexOf(ui->_PageCurrent);
  ui->_RzPageControl->setTabText(
      page,
      StateText::TodaySheet(FEngine->SheetId(), FEngine->SheetName(), FEngine->SheetSpecial()));
  ui->_RzListView->clear();
  const QList<TScheduleItem> &items = FEngine->Items();
  QList<QTreeWidgetItem *> rows;
  rows.reserve(items.size());
  for (const TScheduleItem &it : items) {
    auto *row = new QTreeWidgetItem();
    row->setText(colNumber, QString::number(it.Number));
    row->setText(colName, it.Name);
    row->setText(colStart, it.StartTime);
    row->setText(colEnd, it.EndTime);
    row->setText(colDuration, StateText::Duration(it));
    row->setText(colVolume, QString::number(it.Volume) + QLatin1Char('%'));
    row->setText(colType, StateText::ItemType(it));
    row->setText(colMode, StateText::PlayMode(it));
    row->setText(colValue, it.Value);
    row->setData(0, kItemIdRole, it.Id);
    if (!it.Valid)
      for (int c = 0; c < colCount; ++c)
        row->setToolTip(c, it.Problem);
    PaintRow(row, it.Number - 1, colCount);
    rows << row;
  }
  ui->_RzListView->addTopLevelItems(rows);
  for (int i = 0; i < rows.size(); ++i)
    RenderRow(i);
  ui->_PanelDetail->setText(QStringLiteral(" 共 ") + QString::number(items.size()) +
                            QStringLiteral(" 项"));
  UpdateNonePicture();
}

void TfrmMain::RenderRow(int row) {
  QTreeWidgetItem *item = ui->_RzListView->topLevelItem(row);
  if (!item) return;
  const TRowState state = FEngine->RowState(row);
  item->setText(colState, StateText::RowState(state));
  item->setIcon(colState, RowIcon(state));
  item->setData(0, kStateRole, int(state));
}

void TfrmMain::RenderStatus() {
  QPalette pal = ui->_Status->palette();
  pal.setColor(QPalette::WindowText,
               FEngine->BroadcastState() == 1 ? QColor(Qt::red) : QColor(Qt::black));
  const QString text = StateText::Status(FEngine->Status());
  if (!text.isEmpty()) ui->_Status->setText(text);
  ui->_Status->setPalette(pal);
  const bool stopped = FEngine->AutoPlayStopped();
  ui->_StopAutoPlay->setText(StateText::AutoPlayButton(stopped));
  ui->_StopAutoPlay->setIcon(StdIcon(stopped ? QStyle::SP_MediaPlay : QStyle::SP_BrowserStop));
}

void TfrmMain::RenderTracks() {
  ui->_RzListViewPlayList->clear();
  const QList<TTrack> &tracks = FEngine->Tracks();
  QList<QTreeWidgetItem *> rows;
  rows.reserve(tracks.size());
  for (const TTrack &t : tracks) {
    auto *row = new QTreeWidgetItem({QString::number(t.Number), t.Name, t.Path});
    PaintRow(row, int(rows.size()), tcCount);
    rows << row;
  }
  ui->_RzListViewPlayList->addTopLevelItems(rows);
  // The number column is as wide as the highest number (with its icon), so "10" is not "…".
  if (!tracks.isEmpty()) {
    const QFontMetrics fm(ui->_RzListViewPlayList->font());
    const int number = fm.horizontalAdvance(QString::number(tracks.last().Number));
    const int icon = ui->_RzListViewPlayList->iconSize().isValid()
                         ? ui->_RzListViewPlayList->iconSize().width()
                         : ui->_RzListViewPlayList->style()->pixelMetric(QStyle::PM_SmallIconSize);
    ui->_RzListViewPlayList->setColumnWidth(tcNumber, std::max(40, number + icon + 20));
  }
  for (int i = 0; i < rows.size(); ++i)
    RenderTrack(i);
}

void TfrmMain::RenderTrack(int index) {
  QTreeWidgetItem *item = ui->_RzListViewPlayList->topLevelItem(index);
  if (!item) return;
  const TTrackState state = FEngine->TrackState(index);
  item->setIcon(0, TrackIcon(state));
  item->setData(0, kStateRole, int(state));
  // The current track is drawn with green text.
  const QBrush text = state == TTrackState::Current ? QBrush(QColor(0, 128, 0)) : QBrush();
  for (int c = 0; c < item->columnCount(); ++c)
    item->setForeground(c, text);
}

void TfrmMain::RenderControls() {
  const bool voice = FEngine->IsAnnouncement();
  ui->_PanelVoice->setVisible(voice);
  ui->_TrackBar->setVisible(!voice);
  ui->_StopPlay->setText(StateText::StopButton(voice));
  ui->_StopPlay->setEnabled(FEngine->StopEnabled());
  ui->_TrackBar->setEnabled(FEngine->ProgressEnabled());
}

void TfrmMain::RenderPosition(qint64 positionMs, qint64 lengthMs) {
  const QSignalBlocker block(ui->_TrackBar);
  if (ui->_TrackBar->minimum() != 0) ui->_TrackBar->setMinimum(0);
  if (ui->_TrackBar->maximum() != int(lengthMs)) ui->_TrackBar->setMaximum(int(lengthMs));
  ui->_TrackBar->setValue(int(positionMs));
}

void TfrmMain::RenderVolume(int percent) {
  ui->_Valume->setToolTip(QStringLiteral("音量:") + QString::number(percent) + QStringLiteral("%"));
  SetQuietly(ui->_Valume, percent);
}

void TfrmMain::RenderMuted(bool muted) {
  ui->_soundoff->setIcon(StdIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TfrmMain::RenderAnnouncement() {
  const bool shown = FEngine->AnnouncementShown();
  if (ui->_contenttext->toPlainText() != FEngine->AnnouncementText())
    ui->_contenttext->setPlainText(FEngine->AnnouncementText());
  ui->_contenttext->setVisible(shown);
  const TVoiceSettings &v = FEngine->Voice();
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
  const bool show = FEngine->SheetId() == 0 && !FNonePicture.isNull();
  if (!show) {
    if (FNoneShown) {
      ui->_RzListView->setPalette(FListPalette);
      FNoneShown = false;
    }
    return;
  }
  if (!FNoneShown) FListPalette = ui->_RzListView->palette();
  QPixmap background(viewport->size().expandedTo(QSize(1, 1)));
  background.fill(Qt::white);
  {
    QPainter p(&background);
    p.drawPixmap(int(std::lround(ui->_RzListView->width() / 6.0)),
                 int(std::lround(ui->_RzListView->height() / 6.0)), FNonePicture);
  }
  QPalette pal = FListPalette;
  pal.setBrush(QPalette::Base, QBrush(background));
  pal.setColor(QPalette::AlternateBase, Qt::transparent);
  ui->_RzListView->setPalette(pal);
  FNoneShown = true;
}

void TfrmMain::ShowPlayError(const QString &text) {
  // Shown from the event loop, so that the schedule goes on while the box is open.
  QTimer::singleShot(0, this, [this, text] {
    Dialogs::MessageBox(this, text, QStringLiteral("提示"), Dialogs::Icon::Warning);
  });
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
  if (ui->_RzListView && watched == ui->_RzListView->viewport()) {
    if (event->type() == QEvent::Resize && FNoneShown) UpdateNonePicture();
    // After the list has handled the click.
    if (event->type() == QEvent::MouseButtonRelease)
      QTimer::singleShot(0, this, &TfrmMain::_RzListViewClick);
  }
  // The announcement text stands in the track list's place while it is shown.
  if (ui->_contenttext && watched == ui->_contenttext &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    ui->_RzListViewPlayList->setHidden(event->type() == QEvent::Show);
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------------------------

int TfrmMain::SelectedRow() const {
  for (int i = 0; i < ui->_RzListView->topLevelItemCount(); ++i)
    if (ui->_RzListView->topLevelItem(i)->isSelected()) return i;
  return -1;
}

void TfrmMain::_StopAutoPlayClick() { FEngine->ToggleAutoPlay(); }

void TfrmMain::_StopPlayClick() { FEngine->StopCurrent(); }

void TfrmMain::_RzListViewPlayListDblClick() {
  const QList<QTreeWidgetItem *> selected = ui->_RzListViewPlayList->selectedItems();
  if (selected.isEmpty()) return;
  FEngine->PlayTrack(ui->_RzListViewPlayList->indexOfTopLevelItem(selected.first()));
}

void TfrmMain::_RzListViewSelectItem() {
  QTreeWidgetItem *item = ui->_RzListView->currentItem();
  if (!item) {
    const QList<QTreeWidgetItem *> selected = ui->_RzListView->selectedItems();
    if (selected.isEmpty()) return;
    item = selected.first();
  }
  const int row = ui->_RzListView->indexOfTopLevelItem(item);
  if (row < 0 || row >= FEngine->Items().size()) return;
  const TScheduleItem &it = FEngine->Items().at(row);
  ui->_PanelPath->setText(QStringLiteral("  歌曲/文件夹/歌曲列表/语音播报:") + it.Value);
  ui->_PanelPath->show();
  ui->_ViewVoice->setEnabled(it.Type == 3);
}

void TfrmMain::_RzListViewClick() {
  if (!ui->_RzListView->selectedItems().isEmpty()) return;
  ui->_PanelPath->hide();
  ui->_PanelPath->clear();
  ui->_ViewVoice->setEnabled(false);
}

void TfrmMain::OpenFileLocationClick() {
  const int row = SelectedRow();
  if (row < 0 || row >= FEngine->Items().size()) return;
  const QString path = FEngine->Items().at(row).Value;
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  ShellOpen(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void TfrmMain::_TrackBarChange(int position) { FEngine->Seek(position); }

void TfrmMain::_VolumeChange(int position) { FEngine->SetVolume(position); }

void TfrmMain::_soundoffClick() { FEngine->ToggleMute(); }

void TfrmMain::_ViewVoiceClick() {
  const int row = SelectedRow();
  if (row < 0 || row >= FEngine->Items().size()) return;
  const TScheduleItem &it = FEngine->Items().at(row);
  if (it.Type != 3 || !QFileInfo(it.Value).isFile()) return;
  TfrmShowContent &editor = TfrmShowContent::Instance(this);
  if (editor.OpenFile(it.Value)) editor.Execute();
}

void TfrmMain::_InsertPlayVoiceClick() {
  FEngine->PauseForInsert(TInsertKind::Voice);
  TfrmFormVoice::Instance(this).Execute();
  FEngine->ResumeAfterInsert();
}

void TfrmMain::InstantVoiceClick() { TfrmFormVoice::Instance(this).Execute(); }
