// The window "播放日志" driven through its widgets: the day's rows as the writer received
// them, the filters by item and by kind, the days before and after, rows that come in while
// it is open, and the exported file.
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "editors/pFormPlayLog.h"
#include "editors/pPlayLogModel.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pTimeEntry.h"
#include "testsupport/testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {
const QDate kDay(2026, 3, 16);

TPlayEvent Event(const QDate &day, const QTime &time, int itemId, const QString &name,
                 TPlayEventKind kind, TPlayEventReason reason = TPlayEventReason::None,
                 const QString &what = {}, const QString &detail = {}) {
  TPlayEvent e;
  e.AtMs = QDateTime(day, time).toMSecsSinceEpoch();
  e.ItemId = itemId;
  e.ItemName = name;
  e.What = what;
  e.Kind = kind;
  e.Reason = reason;
  e.Detail = detail;
  return e;
}

template <class T> T *Child(QObject *w, const char *name) {
  T *c = w->findChild<T *>(QString::fromLatin1(name));
  if (!c) qFatal("no child %s", name);
  return c;
}

// The shown rows, each as its five column texts joined by "|", once the reading has come.
QStringList Shown(TfrmPlayLog *w) {
  if (!QTest::qWaitFor([w] { return !w->Loading(); }, 10000)) return {QStringLiteral("<loading>")};
  const QAbstractItemModel *list = Child<QTreeView>(w, "_LogList")->model();
  QStringList rows;
  for (int i = 0; i < list->rowCount(); ++i) {
    QStringList cells;
    for (int c = 0; c < TfrmPlayLog::colCount; ++c)
      cells << list->index(i, c).data().toString();
    rows << cells.join(QLatin1Char('|'));
  }
  return rows;
}

QStringList ComboTexts(QComboBox *box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i)
    texts << box->itemText(i);
  return texts;
}

void Choose(TfrmPlayLog *w, const char *name, const QString &text) {
  // The day's items are in the filter once the first page has come.
  if (!QTest::qWaitFor([w] { return !w->Loading(); }, 10000)) qFatal("the log was not read");
  auto *box = Child<QComboBox>(w, name);
  const int index = box->findText(text);
  if (index < 0) qFatal("no entry %s in %s", qPrintable(text), name);
  box->setCurrentIndex(index);
}
} // namespace

class TestPlayLogWindow : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  int FCount = 0;
  std::unique_ptr<TPlayLogWriter> FWriter;
  std::unique_ptr<TfrmPlayLog> FWindow;

private slots:
  void init() {
    const QString dir = FDir.filePath(QString::number(++FCount));
    TestSupport::MakeDatabase(dir);
    ADOMain().Open(dir + QStringLiteral("/Data/Data.db"));
    Clock::setFake(QDateTime(kDay, QTime(18, 0)));
    Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Ok; });
    Dialogs::ClearLog();
    FWriter = std::make_unique<TPlayLogWriter>();
    // A day as the engine reports it, and one row the day before; none written yet.
    for (const TPlayEvent &e : {
             Event(kDay.addDays(-1), QTime(17, 0), 3, QStringLiteral("放学铃"),
                   TPlayEventKind::Start, TPlayEventReason::OnTime, QStringLiteral("/铃/b.wav")),
             Event(kDay, QTime(8, 0, 0, 120), 1, QStringLiteral("早操"), TPlayEventKind::Start,
                   TPlayEventReason::Late, QStringLiteral("/音乐/早操.mp3"),
                   QStringLiteral("120 ms")),
             Event(kDay, QTime(8, 45), 1, QStringLiteral("早操"), TPlayEventKind::End,
                   TPlayEventReason::EndTime, QStringLiteral("/音乐/早操.mp3")),
             Event(kDay, QTime(10, 0, 5), 0, QString(), TPlayEventKind::Clock,
                   TPlayEventReason::ClockJump, QString(), QStringLiteral("10:00:00 至 10:00:05")),
             Event(kDay, QTime(12, 0), 2, QStringLiteral("午休, \"静\""), TPlayEventKind::Skip,
                   TPlayEventReason::FileMissing, QStringLiteral("/音乐/午休.mp3")),
             Event(kDay, QTime(16, 30), 4, QStringLiteral("通知"), TPlayEventKind::Repeat,
                   TPlayEventReason::None, QStringLiteral("/文本/通知.txt"),
                   QStringLiteral("第 1 遍")),
         })
      FWriter->Add(e);
    FWindow = std::make_unique<TfrmPlayLog>(FWriter.get());
  }
  void cleanup() {
    FWindow.reset();
    FWriter.reset();
    Dialogs::SetMessageScript({});
    Dialogs::SetFileScript({});
    Clock::clearFake();
    ADOMain().Close();
  }

  // Opened while another connection holds the database locked, the window is shown at once
  // and says it is loading while the writer waits for the lock on its own thread; the day is
  // read when the writer answers, with every row it had queued.
  void opensWhileLocked() {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
    other.setDatabaseName(ADOMain().FilePath);
    QVERIFY(other.open());
    {
      QSqlQuery lock(other);
      QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      FWindow->show();
      QVERIFY(FWindow->isVisible());
      bool turned = false;
      QTimer::singleShot(0, FWindow.get(), [&turned] { turned = true; });
      QTRY_VERIFY_WITH_TIMEOUT(turned, 5000);
      QVERIFY(FWindow->Loading());
      QCOMPARE(FWriter->Pending(), 6);
      QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QCOMPARE(Shown(FWindow.get()).size(), 5);
    QCOMPARE(Child<QLabel>(FWindow.get(), "_Count")->text(), QStringLiteral(" 共 5 条"));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("o"));
  }

  // Opened, it shows today: what the writer had queued is there, in time order, with the
  // time to the ms and the reason with its detail.
  void showsToday() {
    FWindow->show();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("播放日志"));
    QCOMPARE(Child<TDateEdit>(FWindow.get(), "_Day")->date(), kDay);
    QTRY_COMPARE(FWriter->Pending(), 0); // handed to the writer's thread on opening
    QCOMPARE(Shown(FWindow.get()),
             (QStringList{"08:00:00.120|早操|/音乐/早操.mp3|开始|迟到：120 ms",
                          "08:45:00.000|早操|/音乐/早操.mp3|结束|到结束时间",
                          "10:00:05.000|||时钟|时钟跳变：10:00:00 至 10:00:05",
                          "12:00:00.000|午休, \"静\"|/音乐/午休.mp3|跳过|文件不存在",
                          "16:30:00.000|通知|/文本/通知.txt|播报|第 1 遍"}));
    QCOMPARE(Child<QLabel>(FWindow.get(), "_Count")->text(), QStringLiteral(" 共 5 条"));
    QCOMPARE(ComboTexts(Child<QComboBox>(FWindow.get(), "_ItemFilter")).first(),
             QStringLiteral("全部节目"));
    QCOMPARE(
        ComboTexts(Child<QComboBox>(FWindow.get(), "_KindFilter")),
        (QStringList{"全部事件", "开始", "结束", "跳过", "播报", "错误", "恢复", "时钟", "远程"}));
  }

  void filters_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("times");
    QTest::newRow("one item") << "早操"
                              << "全部事件" << QStringList{"08:00:00.120", "08:45:00.000"};
    QTest::newRow("one kind") << "全部节目"
                              << "跳过" << QStringList{"12:00:00.000"};
    QTest::newRow("item and kind") << "早操"
                                   << "结束" << QStringList{"08:45:00.000"};
    QTest::newRow("nothing") << "通知"
                             << "错误" << QStringList{};
  }
  void filters() {
    QFETCH(QString, item);
    QFETCH(QString, kind);
    QFETCH(QStringList, times);
    FWindow->show();
    Choose(FWindow.get(), "_ItemFilter", item);
    Choose(FWindow.get(), "_KindFilter", kind);
    QStringList shown;
    for (const QString &row : Shown(FWindow.get()))
      shown << row.section(QLatin1Char('|'), 0, 0);
    QCOMPARE(shown, times);
    QCOMPARE(FWindow->ShownRows().size(), times.size());
    QCOMPARE(Child<QPushButton>(FWindow.get(), "_Export")->isEnabled(), !times.isEmpty());
  }

  // The day before and back: the items of each day in the filter, a chosen item kept.
  void daysBeforeAndAfter() {
    FWindow->show();
    Choose(FWindow.get(), "_ItemFilter", QStringLiteral("早操"));
    Child<QToolButton>(FWindow.get(), "_PrevDay")->click();
    QCOMPARE(FWindow->Day(), kDay.addDays(-1));
    QCOMPARE(Shown(FWindow.get()), QStringList{});
    QCOMPARE(ComboTexts(Child<QComboBox>(FWindow.get(), "_ItemFilter")),
             (QStringList{"全部节目", "放学铃", "早操"}));
    Choose(FWindow.get(), "_ItemFilter", QStringLiteral("全部节目"));
    QCOMPARE(Shown(FWindow.get()),
             QStringList{QStringLiteral("17:00:00.000|放学铃|/铃/b.wav|开始|准时")});
    Child<QToolButton>(FWindow.get(), "_NextDay")->click();
    Child<QToolButton>(FWindow.get(), "_NextDay")->click();
    QCOMPARE(FWindow->Day(), kDay.addDays(1));
    QCOMPARE(Shown(FWindow.get()), QStringList{});
    QVERIFY(!Child<QPushButton>(FWindow.get(), "_Export")->isEnabled());
    Child<QToolButton>(FWindow.get(), "_Today")->click();
    QCOMPARE(Shown(FWindow.get()).size(), 5);
  }

  // An event reported while the window is open shows once its batch is written.
  void newRowsWhileOpen() {
    FWindow->show();
    QSignalSpy written(FWriter.get(), &TPlayLogWriter::Written);
    FWriter->Add(Event(kDay, QTime(17, 59, 59, 999), 0, QString(), TPlayEventKind::Error,
                       TPlayEventReason::OutputLost, QString(),
                       QStringLiteral("无法连接声音服务器")));
    QVERIFY(written.wait());
    QCOMPARE(Shown(FWindow.get()).last(),
             QStringLiteral("17:59:59.999|||错误|音频输出中断：无法连接声音服务器"));
  }

  // A day longer than a page: the first page shows with the day's count, and scrolling down
  // brings in the rest, in order, each row once.
  void longDayPagedIn() {
    QList<TPlayEvent> many;
    const int extra = 2 * TPlayLogModel::kPageSize + 3;
    for (int i = 0; i < extra; ++i)
      many << Event(kDay, QTime(13, 0).addMSecs(i * 10 / 3), 7, QStringLiteral("行%1").arg(i),
                    TPlayEventKind::Repeat);
    WritePlayEvents(many);
    FWindow->resize(600, 400);
    FWindow->show();
    const QStringList first = Shown(FWindow.get());
    // The view asks for further pages while its last row is in sight.
    QVERIFY(first.size() >= TPlayLogModel::kPageSize);
    QCOMPARE(Child<QLabel>(FWindow.get(), "_Count")->text(),
             QStringLiteral(" 共 %1 条").arg(extra + 5));
    auto *view = Child<QTreeView>(FWindow.get(), "_LogList");
    for (int round = 0; round < 10 && view->model()->rowCount() < extra + 5; ++round) {
      view->scrollToBottom();
      QVERIFY(QTest::qWaitFor([this] { return !FWindow->Loading(); }, 10000));
    }
    const QStringList all = Shown(FWindow.get());
    QCOMPARE(all.size(), extra + 5);
    QCOMPARE(all.mid(0, first.size()), first);
    QStringList names;
    for (const QString &row : all)
      names << row.section(QLatin1Char('|'), 1, 1);
    QStringList expected{"早操", "早操", "", "午休, \"静\""};
    for (int i = 0; i < extra; ++i)
      expected << QStringLiteral("行%1").arg(i);
    expected << "通知";
    QCOMPARE(names, expected);
  }

  // "导出" writes exactly the rows shown, as CSV with the byte order mark.
  void exportsShownRows() {
    FWindow->show();
    Choose(FWindow.get(), "_KindFilter", QStringLiteral("跳过"));
    const QString path = FDir.filePath(QStringLiteral("导出.csv"));
    QString caption;
    Dialogs::SetFileScript([&](const QString &c) {
      caption = c;
      return QStringList{path};
    });
    QTRY_VERIFY(Child<QPushButton>(FWindow.get(), "_Export")->isEnabled());
    Child<QPushButton>(FWindow.get(), "_Export")->click();
    QCOMPARE(caption, QStringLiteral("导出播放日志"));
    QTRY_VERIFY(!Dialogs::Log().isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") +
                        QStringLiteral("日期,时间,节目编号,节目名称,播放内容,事件,原因,详情\r\n"
                                       "2026-03-16,12:00:00.000,2,\"午休, \"\"静\"\"\","
                                       "/音乐/午休.mp3,跳过,文件不存在,\r\n")
                            .toUtf8());
    QCOMPARE(Dialogs::Log().last().Text, QStringLiteral("已导出 1 条记录."));
    // Cancelled: nothing is written, nothing is said.
    QVERIFY(QFile::remove(path));
    Dialogs::ClearLog();
    Dialogs::SetFileScript([](const QString &) { return QStringList{}; });
    Child<QPushButton>(FWindow.get(), "_Export")->click();
    QVERIFY(!FWindow->Loading());
    QVERIFY(!QFile::exists(path));
    QVERIFY(Dialogs::Log().isEmpty());
  }

  // A file that cannot be written is reported and the window stays as it was.
  void exportFailureReported() {
    FWindow->show();
    const QString path = FDir.filePath(QStringLiteral("没有的文件夹/导出.csv"));
    Dialogs::SetFileScript([&](const QString &) { return QStringList{path}; });
    QTRY_VERIFY(Child<QPushButton>(FWindow.get(), "_Export")->isEnabled());
    Child<QPushButton>(FWindow.get(), "_Export")->click();
    QTRY_VERIFY(!Dialogs::Log().isEmpty());
    QVERIFY(!QFile::exists(path));
    QVERIFY2(Dialogs::Log().last().Text.startsWith(QStringLiteral("导出失败: ")),
             qPrintable(Dialogs::Log().last().Text));
    QCOMPARE(Shown(FWindow.get()).size(), 5);
  }
};

QTEST_MAIN(TestPlayLogWindow)
#include "tst_playlog_window.moc"
