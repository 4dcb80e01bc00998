#include "app/pMain.h"
#include "app/pMainModels.h"

#include "app/pApplication.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pListView.h"
#include "services/pPassword.h"
#include "station/pStation.h"
#include "ui_pMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <cmath>

QPointer<TfrmMain> frmMain;

namespace {
template <class T> T *Named(T *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QIcon StdIcon(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

// The action that stands for a widget on a tool bar.
QAction *ToolbarAction(const QToolBar *bar, const QWidget *widget) {
  for (QAction *a : bar->actions())
    if (bar->widgetForAction(a) == widget) return a;
  return nullptr;
}
} // namespace

TfrmMain::TfrmMain(QWidget *parent) : TfrmMain(*new TStation(), parent) { FOwnStation = FStation; }

TfrmMain::TfrmMain(TStation &station, QWidget *parent)
    : QMainWindow(parent), FStation(&station), FEngine(&station.Engine()) {
  InitSonavelResources();
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sonavel.png")));
  setObjectName(QStringLiteral("TfrmMain"));
  SetupUi();
  BuildTray();
  BuildTimers();

  // The program-wide values were set by the station.
  ShowDateTime();
  ui->_VersionStatus->setText(QStringLiteral("版本:") + AppVersion);
  setWindowTitle(AppTitle + QStringLiteral(" V") + AppVersion.left(3));
  RzTrayIcon->setToolTip(windowTitle());
  SetColor();
  BuildSystem(); // the shutdown banner and the system commands, on the station's schedule
  ui->_LEDTime->display(Clock::now().toString(QStringLiteral("hh:mm:ss")));
  FNonePicture.load(SharePath + QStringLiteral("none.bmp"));
  FListPalette = ui->_RzListView->palette();
  ConnectEngine();
  ConnectManualPlay(); // enables _TryPlay and _InsertPlay
  ui->_InsertPlayVoice->setEnabled(true);
  ui->RzToolButton1->setEnabled(true);
  ui->N25->setEnabled(true);
  ui->_voiceList->clear();
  // The voices are listed when the station has loaded the speech engine.
  auto listVoices = [this] {
    ui->_voiceList->clear();
    ui->_voiceList->addItems(FEngine->VoiceNames());
  };
  connect(FStation, &TStation::StartedDay, this, listVoices);
  if (FStation->Started()) listVoices();
  connect(FStation, &TStation::TipsFinished, this, [this](bool) { ShowTips(); });
}

TfrmMain::~TfrmMain() {
  if (RzTrayIcon) RzTrayIcon->hide();
  // The window's own station ends first (its speech, workers and players stop) and reports
  // nothing more; the children's last signals (a list emptied while it is destroyed) reach
  // no handler.
  QObject::disconnect(FEngine, nullptr, this, nullptr);
  QObject::disconnect(FStation, nullptr, this, nullptr);
  // The lists read the engine: they show nothing from here on.
  FScheduleModel->Clear();
  FTrackModel->Clear();
  if (FOwnStation) {
    delete FOwnStation;
    FOwnStation = FStation = nullptr;
  }
  FEngine = nullptr;
  const QList<QObject *> children = findChildren<QObject *>();
  for (QObject *child : children)
    QObject::disconnect(child, nullptr, this, nullptr);
}

void TfrmMain::SetupUi() {
  ui = std::make_unique<Ui::TfrmMain>();
  ui->setupUi(this);
  // The two lists are views of the engine's state.
  FScheduleModel = new TScheduleModel(*FEngine, this);
  ui->_RzListView->setModel(FScheduleModel);
  new TElidingDelegate(ui->_RzListView);
  FTrackModel = new TTrackModel(*FEngine, this);
  ui->_RzListViewPlayList->setModel(FTrackModel);
  new TElidingDelegate(ui->_RzListViewPlayList);
  // What the form cannot hold: the style's icons, the separators between tool buttons, the
  // status bar's order, column widths and the splitter's shares.
  const std::pair<QAbstractButton *, QStyle::StandardPixmap> icons[] = {
      {ui->RzToolButton6, QStyle::SP_FileDialogDetailedView},
      {ui->RzToolButton7, QStyle::SP_FileDialogListView},
      {ui->RzToolButton1, QStyle::SP_MediaVolume},
      {ui->RzToolButton5, QStyle::SP_DialogApplyButton},
      {ui->RzToolButton2, QStyle::SP_ComputerIcon},
      {ui->RzToolButton3, QStyle::SP_ArrowUp},
      {ui->_reset, QStyle::SP_DialogResetButton},
      {ui->RzToolButton4, QStyle::SP_DialogCloseButton},
      {ui->_StopAutoPlay, QStyle::SP_BrowserStop},
      {ui->_TryPlay, QStyle::SP_MediaPlay},
      {ui->_InsertPlay, QStyle::SP_DriveCDIcon},
      {ui->_InsertPlayVoice, QStyle::SP_MediaVolume},
      {ui->_ViewVoice, QStyle::SP_FileDialogContentsView},
      {ui->RzToolButton8, QStyle::SP_DirOpenIcon},
      {ui->_soundoff, QStyle::SP_MediaVolume}};
  for (const auto &[button, icon] : icons)
    button->setIcon(StdIcon(icon));
  for (QWidget *before :
       {static_cast<QWidget *>(ui->_TryPlay), static_cast<QWidget *>(ui->_InsertPlay),
        static_cast<QWidget *>(ui->_ViewVoice)})
    ui->RzToolbar1->insertSeparator(ToolbarAction(ui->RzToolbar1, before));
  ToolbarAction(ui->_ObjectToolbar, ui->_reset)->setVisible(false); // hidden until unlocked

  QFont statusFont(QStringLiteral("Noto Sans CJK SC"));
  statusFont.setPixelSize(20);
  statusFont.setWeight(QFont::Black);
  ui->_Status->setFont(statusFont);
  const int widths[colCount] = {90, 38, 90, 70, 60, 80, 50, 75, 70, 230, 127};
  for (int c = 0; c < colCount; ++c)
    ui->_RzListView->setColumnWidth(c, widths[c]);
  ui->_RzListViewPlayList->setColumnWidth(tcNumber, 40);
  ui->_RzListViewPlayList->setColumnWidth(tcName, 272);
  ui->_RzListViewPlayList->setColumnHidden(tcPath, true);
  ui->_contenttext->installEventFilter(this);
  // The panel only shows the settings of the announcement in progress.
  for (QWidget *w :
       {static_cast<QWidget *>(ui->_voiceList), static_cast<QWidget *>(ui->_VoiceVolume),
        static_cast<QWidget *>(ui->_VoiceSpeed), static_cast<QWidget *>(ui->_PlayCount),
        static_cast<QWidget *>(ui->_chkBG), static_cast<QWidget *>(ui->_IsHintSound)})
    w->setAttribute(Qt::WA_TransparentForMouseEvents), w->setFocusPolicy(Qt::NoFocus);
  ui->RzSplitter1->setStretchFactor(0, 1);
  ui->RzSplitter1->setStretchFactor(1, 0);
  ui->RzSplitter1->setSizes({900, 342});

  ui->_Status_TBATips_Detail->setPixmap(StdIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
  ui->RzStatusBar1->addWidget(ui->_VersionStatus);
  ui->RzStatusBar1->addWidget(ui->_Status_TBATips_Detail);
  ui->RzStatusBar1->addWidget(ui->_Status_TBATips, 1);

  // The commands (those of the system services are connected where those are set up).
  const std::pair<QAction *, void (TfrmMain::*)()> actions[] = {
      {ui->X1, &TfrmMain::ExitClick},
      {ui->N22, &TfrmMain::EditPlaySheetsClick},
      {ui->N23, &TfrmMain::EditPlansClick},
      {ui->N25, &TfrmMain::InstantVoiceClick},
      {ui->N32, &TfrmMain::DownloadVoicesClick},
      {ui->N29, &TfrmMain::EditSongListsClick},
      {ui->N36, &TfrmMain::DownloadMusicClick},
      {ui->C1, &TfrmMain::CalculatorClick},
      {ui->SQLCE1, &TfrmMain::InstallDriverClick},
      {ui->PlayLog1, &TfrmMain::PlayLogClick},
      {ui->N4, &TfrmMain::OnlineHelpClick},
      {ui->K1, &TfrmMain::HomePageClick},
      {ui->N5, &TfrmMain::FeedbackClick},
      {ui->U1, &TfrmMain::OnlineUpgradeClick},
      {ui->A1, &TfrmMain::AboutClick}};
  for (const auto &[action, handler] : actions)
    connect(action, &QAction::triggered, this, handler);
  connect(ui->RzToolButton3, &QToolButton::clicked, this, &TfrmMain::OnlineUpgradeClick);
  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmMain::InstantVoiceClick);
  connect(ui->RzToolButton4, &QToolButton::clicked, this, &TfrmMain::ExitClick);
  connect(ui->RzToolButton6, &QToolButton::clicked, this, &TfrmMain::EditPlaySheetsClick);
  connect(ui->RzToolButton7, &QToolButton::clicked, this, &TfrmMain::EditPlansClick);
}

void TfrmMain::BuildTray() {
  RzTrayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
  RzTrayIcon->setObjectName(QStringLiteral("RzTrayIcon"));
  _PopupMenuTray = Named(new QMenu(this), "_PopupMenuTray");
  QAction *show = _PopupMenuTray->addAction(QStringLiteral("显示主界面"));
  show->setObjectName(QStringLiteral("N1Show"));
  _PopupMenuTray->addSeparator();
  QAction *quit = _PopupMenuTray->addAction(QStringLiteral("退出软件"));
  quit->setObjectName(QStringLiteral("N2Quit"));
  connect(show, &QAction::triggered, this, &TfrmMain::RestoreFromTray);
  connect(quit, &QAction::triggered, this, &TfrmMain::ExitClick);
  RzTrayIcon->setContextMenu(_PopupMenuTray);
  connect(RzTrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick) RestoreFromTray();
          });
  RzTrayIcon->show();
}

void TfrmMain::BuildTimers() {
  auto timer = [this](QTimer *&slot, const char *name, bool enabled) {
    slot = Named(new QTimer(this), name);
    slot->setInterval(1000);
    if (enabled) slot->start();
  };
  // _Timer, _StopTimer and _TrackTimer are the engine's; the tips download and the shutdown
  // schedule run in the station.
  timer(_DateTimer, "_DateTimer", true);
  connect(_DateTimer, &QTimer::timeout, this, &TfrmMain::_DateTimerTimer);
}

void TfrmMain::FirstShow() {
  // Without a window manager a maximise request is not honoured: fill the screen ourselves.
  if (const QScreen *s = screen()) setGeometry(s->availableGeometry());
  showMaximized();
  if (FFirstShown) return;
  FFirstShown = true;
  // The application title (the task bar's text) is the window's caption itself; Qt would
  // append a display name to every window title, so none is set.
  ui->_RzPageControl->setCurrentIndex(0);
  ui->_ProcessPanel->move(
      int(std::lround(ui->_RzListView->width() / 2.0 - ui->_ProcessPanel->width() / 2.0)),
      int(std::lround(ui->_RzListView->height() / 2.0)) + 20);
  FStation->Start();
}

void TfrmMain::ExitClick() { close(); }

void TfrmMain::RestoreFromTray() {
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
  show();
  raise();
  activateWindow();
}

void TfrmMain::changeEvent(QEvent *e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && isMinimized() &&
      QSystemTrayIcon::isSystemTrayAvailable() && RzTrayIcon && RzTrayIcon->isVisible()) {
    // Minimised: only the tray icon remains.
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

void TfrmMain::closeEvent(QCloseEvent *e) {
  if (!FCloseConfirmed &&
      (!checkPassword(this) || !Dialogs::Ask(this, QStringLiteral("是否退出软件?")))) {
    e->ignore();
    return;
  }
  e->accept();
  FCloseConfirmed = true; // quitting closes the remaining windows: ask only once
  FlushPlayLog();
  QApplication::quit();
}
