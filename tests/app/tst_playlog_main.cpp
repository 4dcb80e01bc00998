// The as-run log in the main window: the entry "播放日志" in the menu 工具 opens its window,
// the engine's events reach _PlayLog through the window's writer, and what is still queued is
// written when the program closes.
#include "app/pMain.h"
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "testsupport/testsupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>

namespace {
int LogRows() {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _PlayLog"));
  return q.Value(0).toInt();
}

} // namespace

class TestPlayLogMain : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink");
    TestSupport::MakeDatabase(FDir.path());
    Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Yes; });
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    Clock::setFake(QDateTime(QDate(2026, 3, 16), QTime(9, 0)));
  }
  void cleanupTestCase() {
    Clock::clearFake();
    ADOMain().Close();
  }
  void cleanup() { delete frmMain.data(); }

  void menuEntryOpensWindow() {
    frmMain = new TfrmMain();
    QMenu *tools = frmMain->findChild<QMenu *>(QStringLiteral("N33"));
    QVERIFY(tools);
    QAction *entry = tools->actions().constLast();
    QCOMPARE(entry->objectName(), QStringLiteral("PlayLog1"));
    QCOMPARE(entry->text(), QStringLiteral("播放日志"));
    QVERIFY(entry->isEnabled());
    entry->trigger();
    auto *window = frmMain->findChild<QDialog *>(QStringLiteral("frmPlayLog"));
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("播放日志"));
    QVERIFY(!window->isModal()); // the main window stays usable beside it
    entry->trigger();            // a second time: the same window
    QCOMPARE(frmMain->findChildren<QDialog *>(QStringLiteral("frmPlayLog")).size(), 1);
  }

  // An event the engine reports is written by the window's writer: shown in the open window,
  // and, still queued when the program closes, written at once on the writer's thread (the
  // window's thread does not wait for it).
  void engineEventsReachTheLog() {
    frmMain = new TfrmMain();
    const int before = LogRows();
    TPlayEvent e;
    e.AtMs = Clock::now().toMSecsSinceEpoch();
    e.ItemId = 1;
    e.ItemName = QStringLiteral("早操");
    e.What = QStringLiteral("/音乐/早操.mp3");
    e.Kind = TPlayEventKind::Start;
    e.Reason = TPlayEventReason::OnTime;
    emit frmMain->Engine().PlayEvent(e);
    QCOMPARE(LogRows(), before); // not on the start's path
    frmMain->findChild<QMenu *>(QStringLiteral("N33"))->actions().constLast()->trigger();
    auto *list = frmMain->findChild<QTreeView *>(QStringLiteral("_LogList"));
    QVERIFY(list);
    QTRY_COMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 1).data().toString(), QStringLiteral("早操"));
    QCOMPARE(LogRows(), before + 1);

    e.Kind = TPlayEventKind::End;
    e.Reason = TPlayEventReason::StopButton;
    emit frmMain->Engine().PlayEvent(e);
    frmMain->SetCloseConfirmed(true);
    frmMain->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(frmMain->close());
    QTRY_COMPARE_WITH_TIMEOUT(LogRows(), before + 2, 10000);
  }
};

QTEST_MAIN(TestPlayLogMain)
#include "tst_playlog_main.moc"
