/*
 * Shows a fixed-size splash over the primary screen and, one second after it is first shown,
 * replaces itself with the main window. The timer is stopped, the splash is hidden and scheduled
 * for deletion, and the new window is registered in frmMain before FirstShow starts the station's
 * day.
 */
#include "app/pLoginShow.h"

#include "app/pApplication.h"
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pSettings.h"
#include "platform/pDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <cmath>

TfrmLoginShow::TfrmLoginShow(TStation *station, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), FStation(station) {
  setObjectName(QStringLiteral("TfrmLoginShow"));
  InitSonavelResources();
  setFixedSize(467, 307);
  auto *picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setPixmap(QPixmap(QStringLiteral(":/splash.png")));
  picture->setGeometry(0, 0, 467, 307);
  auto *title = new QLabel(kAppTitle, this);
  title->setStyleSheet(QStringLiteral("color:#1d3d80; font-size:20px; font-weight:bold;"));
  title->setWordWrap(true);
  title->setGeometry(150, 50, 300, 70);
  auto *subtitle = new QLabel(QStringLiteral("定时播放音乐、歌曲列表、文件夹和语音播报"), this);
  subtitle->setStyleSheet(QStringLiteral("color:#1d3d80; font-size:13px;"));
  subtitle->setGeometry(150, 120, 300, 24);
  auto *loading = new QLabel(QStringLiteral("正在加载..."), this);
  loading->setObjectName(QStringLiteral("Label1"));
  loading->setStyleSheet(QStringLiteral("color:white;"));
  loading->setGeometry(10, 307 - 26, 200, 20);
  _Timer = new QTimer(this);
  _Timer->setObjectName(QStringLiteral("_Timer"));
  _Timer->setInterval(1000);
  connect(_Timer, &QTimer::timeout, this, &TfrmLoginShow::_TimerTimer);
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    // The splash is centred horizontally, and its top sits at half the screen height minus
    // height/1.4. For example, on 1080 pixels this gives 540 − 219 = 321, a little above the
    // centre.
    const QRect r = screen->geometry();
    move(r.x() + (r.width() - width()) / 2,
         r.y() + int(std::lround(r.height() / 2.0)) - int(std::lround(height() / 1.4)));
  }
}

void TfrmLoginShow::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  _Timer->start();
}

void TfrmLoginShow::_TimerTimer() {
  try {
    // The timer is stopped first so a second timeout cannot create another main window.
    _Timer->stop();
    hide();
    // With no station, the window constructs and owns one of its own.
    auto *main = FStation ? new TfrmMain(*FStation) : new TfrmMain();
    main->setAttribute(Qt::WA_DeleteOnClose);
    frmMain = main;
    deleteLater(); // the main window now stands for the program
    main->FirstShow();
    if (Settings().StartMinimised()) main->showMinimized();
  } catch (const std::exception &e) {
    Dialogs::MessageBox(nullptr, QString::fromUtf8(e.what()), QStringLiteral("异常错误"),
                        Dialogs::Icon::Error);
    // A failure here ends the event loop with code 1.
    QApplication::exit(1);
  }
}
