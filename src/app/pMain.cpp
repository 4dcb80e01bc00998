#include "app/pMain.h"

#include "app/pApplication.h"
#include "app/pScrollText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "services/pPassword.h"
#include "station/pStation.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

QPointer<TfrmMain> frmMain;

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
} // namespace

TfrmMain::TfrmMain(QWidget *parent) : TfrmMain(*new TStation(), parent) { FOwnStation = FStation; }

TfrmMain::TfrmMain(TStation &station, QWidget *parent)
    : QMainWindow(parent), FStation(&station), FEngine(&station.Engine()) {
  InitSonavelResources();
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sonavel.png")));
  setObjectName(QStringLiteral("TfrmMain"));
  BuildMenus();
  BuildToolbar();
  BuildTodayPage();
  BuildStatusBar();
  BuildTray();
  BuildTimers();

  // The program-wide values were set by the station.
  ShowDateTime();
  _VersionStatus->setText(QStringLiteral("版本:") + AppVersion);
  setWindowTitle(AppTitle + QStringLiteral(" V") + AppVersion.left(3));
  RzTrayIcon->setToolTip(windowTitle());
  SetColor();
  BuildSystem(); // the shutdown banner and the system commands, on the station's schedule
  _LEDTime->display(Clock::now().toString(QStringLiteral("hh:mm:ss")));
  FNonePicture.load(AppPath + QStringLiteral("none.bmp"));
  FListPalette = _RzListView->palette();
  ConnectEngine();
  ConnectManualPlay(); // enables _TryPlay and _InsertPlay
  _InsertPlayVoice->setEnabled(true);
  RzToolButton1->setEnabled(true);
  N25->setEnabled(true);
  _voiceList->clear();
  // The voices are listed when the station has loaded the speech engine.
  auto listVoices = [this] {
    _voiceList->clear();
    _voiceList->addItems(FEngine->VoiceNames());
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
  if (FOwnStation) {
    delete FOwnStation;
    FOwnStation = FStation = nullptr;
  }
  FEngine = nullptr;
  const QList<QObject *> children = findChildren<QObject *>();
  for (QObject *child : children)
    QObject::disconnect(child, nullptr, this, nullptr);
}

void TfrmMain::BuildMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  auto add = [this](QMenu *menu, QAction *&slot, const char *name, const QString &caption,
                    void (TfrmMain::*handler)(), bool enabled) {
    slot = menu->addAction(caption);
    slot->setObjectName(QString::fromLatin1(name));
    slot->setEnabled(enabled);
    if (handler) connect(slot, &QAction::triggered, this, handler);
  };
  QMenu *file = Named(bar->addMenu(QStringLiteral("文件(&F)")), "N1");
  add(file, N10, "N10", QStringLiteral("设置密码"), nullptr, false);
  add(file, N27, "N27", QStringLiteral("系统设置"), nullptr, false);
  file->addSeparator();
  add(file, X1, "X1", QStringLiteral("退出(&X)"), &TfrmMain::ExitClick, true);
  QMenu *play = Named(bar->addMenu(QStringLiteral("播放管理(&P)")), "N21");
  add(play, N22, "N22", QStringLiteral("播放单设定"), &TfrmMain::EditPlaySheetsClick, true);
  add(play, N23, "N23", QStringLiteral("播放计划设定"), &TfrmMain::EditPlansClick, true);
  QMenu *voice = Named(bar->addMenu(QStringLiteral("语音播报(&V)")), "N24");
  add(voice, N25, "N25", QStringLiteral("即时语音播报"), &TfrmMain::InstantVoiceClick, false);
  voice->addSeparator();
  add(voice, N32, "N32", QStringLiteral("下载更多语音库..."), &TfrmMain::DownloadVoicesClick, true);
  QMenu *songs = Named(bar->addMenu(QStringLiteral("歌曲列表(&M)")), "N28");
  add(songs, N29, "N29", QStringLiteral("歌曲列表管理..."), &TfrmMain::EditSongListsClick, true);
  songs->addSeparator();
  add(songs, N36, "N36", QStringLiteral("下载更多音乐素材..."), &TfrmMain::DownloadMusicClick,
      true);
  QMenu *tools = Named(bar->addMenu(QStringLiteral("工具(&T)")), "N33");
  add(tools, C1, "C1", QStringLiteral("计算器(&C)"), &TfrmMain::CalculatorClick, true);
  add(tools, N34, "N34", QStringLiteral("同步网络时间"), nullptr, false);
  tools->addSeparator();
  add(tools, SQLCE1, "SQLCE1", QStringLiteral("安装SQL CE动态库(dll)..."),
      &TfrmMain::InstallDriverClick, true);
  tools->addSeparator();
  add(tools, PlayLog1, "PlayLog1", QStringLiteral("播放日志"), &TfrmMain::PlayLogClick, true);
  QMenu *help = Named(bar->addMenu(QStringLiteral("帮助(&H)")), "N3");
  add(help, N4, "N4", QStringLiteral("联机帮助(&H)"), &TfrmMain::OnlineHelpClick, true);
  add(help, K1, "K1", QStringLiteral("官方网站(&K)"), &TfrmMain::HomePageClick, true);
  add(help, N5, "N5", QStringLiteral("意见反馈(&F)"), &TfrmMain::FeedbackClick, true);
  help->addSeparator();
  add(help, U1, "U1", QStringLiteral("在线升级(&U)"), &TfrmMain::OnlineUpgradeClick, true);
  add(help, A1, "A1", QStringLiteral("关于(&A)..."), &TfrmMain::AboutClick, true);
}

void TfrmMain::BuildToolbar() {
  _ObjectToolbar = Named(new QToolBar(this), "_ObjectToolbar");
  _ObjectToolbar->setMovable(false);
  _ObjectToolbar->setIconSize(QSize(24, 24));
  addToolBar(Qt::TopToolBarArea, _ObjectToolbar);
  auto button = [this](QToolButton *&slot, const char *name, const QString &caption,
                       QStyle::StandardPixmap icon, bool enabled) {
    slot = ToolButton(_ObjectToolbar, name, caption, StdIcon(icon));
    slot->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    slot->setEnabled(enabled);
    _ObjectToolbar->addWidget(slot);
  };
  button(RzToolButton6, "RzToolButton6", QStringLiteral("播放单设定"),
         QStyle::SP_FileDialogDetailedView, true);
  button(RzToolButton7, "RzToolButton7", QStringLiteral("播放计划设定"),
         QStyle::SP_FileDialogListView, true);
  button(RzToolButton1, "RzToolButton1", QStringLiteral("即时语音播报"), QStyle::SP_MediaVolume,
         false);
  button(RzToolButton5, "RzToolButton5", QStringLiteral("设置密码"), QStyle::SP_DialogApplyButton,
         false);
  button(RzToolButton2, "RzToolButton2", QStringLiteral("系统设置"), QStyle::SP_ComputerIcon,
         false);
  button(RzToolButton3, "RzToolButton3", QStringLiteral("在线升级"), QStyle::SP_ArrowUp, true);
  connect(RzToolButton3, &QToolButton::clicked, this,
          &TfrmMain::OnlineUpgradeClick); // online upgrade
  button(_reset, "_reset", QStringLiteral("注销登录"), QStyle::SP_DialogResetButton, true);
  _ObjectToolbar->actions().constLast()->setVisible(false); // hidden until unlocked
  button(RzToolButton4, "RzToolButton4", QStringLiteral("退出"), QStyle::SP_DialogCloseButton,
         true);
  connect(RzToolButton1, &QToolButton::clicked, this, &TfrmMain::InstantVoiceClick);
  connect(RzToolButton4, &QToolButton::clicked, this, &TfrmMain::ExitClick);
  connect(RzToolButton6, &QToolButton::clicked, this, &TfrmMain::EditPlaySheetsClick);
  connect(RzToolButton7, &QToolButton::clicked, this, &TfrmMain::EditPlansClick);

  auto *spacer = new QWidget(_ObjectToolbar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _ObjectToolbar->addWidget(spacer);
  _PanelDay = Named(new QWidget(_ObjectToolbar), "_PanelDay");
  auto *dayLayout = new QHBoxLayout(_PanelDay);
  dayLayout->setContentsMargins(8, 0, 12, 0);
  lbldatetime = Named(new QLabel(_PanelDay), "lbldatetime");
  lbldatetime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont bold = lbldatetime->font();
  bold.setBold(true);
  lbldatetime->setFont(bold);
  dayLayout->addWidget(lbldatetime);
  _ObjectToolbar->addWidget(_PanelDay);
}

void TfrmMain::BuildTodayPage() {
  _RzPageControl = Named(new QTabWidget(this), "_RzPageControl");
  setCentralWidget(_RzPageControl);
  _PageCurrent = Named(new QWidget(_RzPageControl), "_PageCurrent");
  _RzPageControl->addTab(_PageCurrent, QStringLiteral("今日播放单:"));
  auto *page = new QVBoxLayout(_PageCurrent);
  page->setContentsMargins(2, 2, 2, 2);
  page->setSpacing(2);

  RzToolbar1 = Named(new QToolBar(_PageCurrent), "RzToolbar1");
  RzToolbar1->setIconSize(QSize(16, 16));
  _StopAutoPlay = ToolButton(RzToolbar1, "_StopAutoPlay", QStringLiteral("停止自动播音"),
                             StdIcon(QStyle::SP_BrowserStop));
  _TryPlay = ToolButton(RzToolbar1, "_TryPlay", QStringLiteral("试播播放单"),
                        StdIcon(QStyle::SP_MediaPlay));
  _InsertPlay = ToolButton(RzToolbar1, "_InsertPlay", QStringLiteral("插播音乐"),
                           StdIcon(QStyle::SP_DriveCDIcon));
  _InsertPlayVoice = ToolButton(RzToolbar1, "_InsertPlayVoice", QStringLiteral("插播语音"),
                                StdIcon(QStyle::SP_MediaVolume));
  _ViewVoice = ToolButton(RzToolbar1, "_ViewVoice", QStringLiteral("查看编辑语音播报内容"),
                          StdIcon(QStyle::SP_FileDialogContentsView));
  RzToolButton8 = ToolButton(RzToolbar1, "RzToolButton8", QStringLiteral("打开文件位置"),
                             StdIcon(QStyle::SP_DirOpenIcon));
  _TryPlay->setEnabled(false);
  _InsertPlay->setEnabled(false);
  _InsertPlayVoice->setEnabled(false);
  _ViewVoice->setEnabled(false);
  RzToolbar1->addWidget(_StopAutoPlay);
  RzToolbar1->addSeparator();
  RzToolbar1->addWidget(_TryPlay);
  RzToolbar1->addSeparator();
  RzToolbar1->addWidget(_InsertPlay);
  RzToolbar1->addWidget(_InsertPlayVoice);
  RzToolbar1->addSeparator();
  RzToolbar1->addWidget(_ViewVoice);
  RzToolbar1->addWidget(RzToolButton8);
  page->addWidget(RzToolbar1);

  _Splitter = Named(new QSplitter(Qt::Horizontal, _PageCurrent), "RzSplitter1");
  page->addWidget(_Splitter, 1);

  // Left: status line and LED clock over the schedule list.
  auto *left = new QWidget(_Splitter);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(2);
  auto *header = new QHBoxLayout();
  _Status = Named(new QLabel(left), "_Status");
  QFont statusFont(QStringLiteral("Noto Sans CJK SC"));
  statusFont.setPixelSize(20);
  statusFont.setWeight(QFont::Black);
  _Status->setFont(statusFont);
  header->addWidget(_Status, 1);
  _LEDTime = Named(new QLCDNumber(8, left), "_LEDTime");
  _LEDTime->setSegmentStyle(QLCDNumber::Flat);
  _LEDTime->setMinimumSize(150, 34);
  _LEDTime->display(QStringLiteral("00:00:00"));
  header->addWidget(_LEDTime);
  leftLayout->addLayout(header);
  _RzListView = Named(new QTreeWidget(left), "_RzListView");
  _RzListView->setRootIsDecorated(false);
  _RzListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  _RzListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  _RzListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _RzListView->setUniformRowHeights(true);
  _RzListView->setColumnCount(colCount);
  _RzListView->setHeaderLabels(
      {QStringLiteral("状态"), QStringLiteral("序号"), QStringLiteral("播放单名称"),
       QStringLiteral("开始时间"), QStringLiteral("结束时间"), QStringLiteral("时长"),
       QStringLiteral("音量"), QStringLiteral("类型"), QStringLiteral("播放方式"),
       QStringLiteral("歌曲/文件夹/歌曲列表/语音播报"), QString()});
  const int widths[colCount] = {90, 38, 90, 70, 60, 80, 50, 75, 70, 230, 127};
  for (int c = 0; c < colCount; ++c)
    _RzListView->setColumnWidth(c, widths[c]);
  leftLayout->addWidget(_RzListView, 1);

  _ProcessPanel = Named(new QFrame(_RzListView), "_ProcessPanel");
  static_cast<QFrame *>(_ProcessPanel)->setFrameShape(QFrame::Box);
  _ProcessPanel->setAutoFillBackground(true);
  auto *processLayout = new QVBoxLayout(_ProcessPanel);
  _ProcessBar = Named(new QProgressBar(_ProcessPanel), "_ProcessBar");
  processLayout->addWidget(_ProcessBar);
  _ProcessPanel->resize(300, 50);
  _ProcessPanel->hide();

  // Right: play caption, track list (or the announcement text), what plays, volume, progress.
  auto *right = new QWidget(_Splitter);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(2);
  lblPlayCaption = Named(new QLabel(QStringLiteral("播放列表:"), right), "lblPlayCaption");
  lblPlayCaption->setStyleSheet(QStringLiteral("color: navy;"));
  lblPlayCaption->setWordWrap(true);
  rightLayout->addWidget(lblPlayCaption);
  _RzListViewPlayList = Named(new QTreeWidget(right), "_RzListViewPlayList");
  _RzListViewPlayList->setHeaderHidden(true);
  _RzListViewPlayList->setRootIsDecorated(false);
  _RzListViewPlayList->setColumnCount(tcCount);
  _RzListViewPlayList->setColumnWidth(tcNumber, 40);
  _RzListViewPlayList->setColumnWidth(tcName, 272);
  _RzListViewPlayList->setColumnHidden(tcPath, true);
  _RzListViewPlayList->setSelectionBehavior(QAbstractItemView::SelectRows);
  _RzListViewPlayList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rightLayout->addWidget(_RzListViewPlayList, 1);
  _contenttext = Named(new QPlainTextEdit(right), "_contenttext");
  _contenttext->setReadOnly(true);
  _contenttext->hide();
  _contenttext->installEventFilter(this);
  rightLayout->addWidget(_contenttext, 1);
  _PanelPlayShow = Named(new TScrollText(right), "_PanelPlayShow");
  rightLayout->addWidget(_PanelPlayShow);
  auto *volumeRow = new QHBoxLayout();
  _soundoff = Named(new QToolButton(right), "_soundoff");
  _soundoff->setIcon(StdIcon(QStyle::SP_MediaVolume));
  _soundoff->setAutoRaise(true);
  volumeRow->addWidget(_soundoff);
  _Valume = Named(new QSlider(Qt::Horizontal, right), "_Valume");
  _Valume->setRange(0, 100);
  _Valume->setValue(100);
  _Valume->setToolTip(QStringLiteral("声音:100%"));
  volumeRow->addWidget(_Valume, 1);
  _StopPlay = Named(new QPushButton(QStringLiteral("停止播放"), right), "_StopPlay");
  _StopPlay->setEnabled(false);
  volumeRow->addWidget(_StopPlay);
  rightLayout->addLayout(volumeRow);
  _TrackBar = Named(new QSlider(Qt::Horizontal, right), "_TrackBar");
  _TrackBar->setToolTip(QStringLiteral("播放进度"));
  _TrackBar->setEnabled(false);
  _TrackBar->setRange(0, 0);
  rightLayout->addWidget(_TrackBar);

  _PanelVoice = Named(new QWidget(right), "_PanelVoice");
  auto *voiceLayout = new QGridLayout(_PanelVoice);
  voiceLayout->setContentsMargins(0, 0, 0, 0);
  _voiceList = Named(new QComboBox(_PanelVoice), "_voiceList");
  _VoiceVolume = Named(new QSpinBox(_PanelVoice), "_VoiceVolume");
  _VoiceVolume->setRange(0, 100);
  _VoiceVolume->setValue(100);
  _VoiceSpeed = Named(new QSpinBox(_PanelVoice), "_VoiceSpeed");
  _VoiceSpeed->setRange(-10, 10);
  _VoiceSpeed->setValue(0);
  _PlayCount = Named(new QSpinBox(_PanelVoice), "_PlayCount");
  _PlayCount->setRange(0, 999);
  _PlayCount->setValue(1);
  _chkBG = Named(new QCheckBox(QStringLiteral("背景音乐:"), _PanelVoice), "_chkBG");
  _BGSound = Named(new QLineEdit(_PanelVoice), "_BGSound");
  _BGSound->setReadOnly(true);
  _IsHintSound = Named(new QCheckBox(QStringLiteral("报播前提示"), _PanelVoice), "_IsHintSound");
  _IsHintSound->setChecked(true);
  voiceLayout->addWidget(_voiceList, 0, 0, 1, 4);
  voiceLayout->addWidget(new QLabel(QStringLiteral("语音音量:"), _PanelVoice), 1, 0);
  voiceLayout->addWidget(_VoiceVolume, 1, 1);
  voiceLayout->addWidget(new QLabel(QStringLiteral("语速:"), _PanelVoice), 1, 2);
  voiceLayout->addWidget(_VoiceSpeed, 1, 3);
  voiceLayout->addWidget(new QLabel(QStringLiteral("播放次数:"), _PanelVoice), 2, 0);
  voiceLayout->addWidget(_PlayCount, 2, 1);
  voiceLayout->addWidget(_IsHintSound, 2, 2, 1, 2);
  voiceLayout->addWidget(_chkBG, 3, 0);
  voiceLayout->addWidget(_BGSound, 3, 1, 1, 3);
  // The panel only shows the settings of the announcement in progress.
  for (QWidget *w : {static_cast<QWidget *>(_voiceList), static_cast<QWidget *>(_VoiceVolume),
                     static_cast<QWidget *>(_VoiceSpeed), static_cast<QWidget *>(_PlayCount),
                     static_cast<QWidget *>(_chkBG), static_cast<QWidget *>(_IsHintSound)})
    w->setAttribute(Qt::WA_TransparentForMouseEvents), w->setFocusPolicy(Qt::NoFocus);
  _PanelVoice->hide();
  rightLayout->addWidget(_PanelVoice);
  right->setMinimumWidth(200);
  _Splitter->addWidget(left);
  _Splitter->addWidget(right);
  _Splitter->setStretchFactor(0, 1);
  _Splitter->setStretchFactor(1, 0);
  _Splitter->setSizes({900, 342});

  _PanelDetail = Named(new QLabel(_PageCurrent), "_PanelDetail");
  auto *detailLayout = new QHBoxLayout(_PanelDetail);
  detailLayout->setContentsMargins(200, 0, 0, 0);
  _PanelPath = Named(new QLabel(_PanelDetail), "_PanelPath");
  _PanelPath->hide();
  detailLayout->addWidget(_PanelPath, 1);
  _PanelDetail->setMinimumHeight(22);
  page->addWidget(_PanelDetail);
}

void TfrmMain::BuildStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("RzStatusBar1"));
  _VersionStatus = Named(new QLabel(bar), "_VersionStatus");
  bar->addWidget(_VersionStatus);
  _Status_TBATips_Detail = Named(new QLabel(bar), "_Status_TBATips_Detail");
  _Status_TBATips_Detail->setPixmap(StdIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
  _Status_TBATips_Detail->setToolTip(QStringLiteral("点击显示更新日记详情"));
  bar->addWidget(_Status_TBATips_Detail);
  _Status_TBATips = Named(new TScrollText(bar), "_Status_TBATips");
  _Status_TBATips->setTextColor(QColor(0, 0, 128));
  _Status_TBATips->setScrollDelay(20);
  _Status_TBATips->setText(
      QStringLiteral("欢迎使用Marlune定时播音软件,定时播放音乐、歌曲列表、文件夹和语音播报。"));
  bar->addWidget(_Status_TBATips, 1);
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
  _RzPageControl->setCurrentIndex(0);
  _ProcessPanel->move(int(std::lround(_RzListView->width() / 2.0 - _ProcessPanel->width() / 2.0)),
                      int(std::lround(_RzListView->height() / 2.0)) + 20);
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
