#pragma once
// A program folder in a temporary directory with a fresh database, a play sheet for the test
// day, the main window on a test clock, and the engine's log collected line by line.
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pEngine.h"
#include "engine/pEngineState.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "platform/pOutputLevel.h"
#include "testsupport/testaudio.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

class TEngineFixture {
public:
  QTemporaryDir Dir;
  TfrmMain *W = nullptr;
  QStringList Log;
  int Sheet = 0;

  // A new program folder whose weekly plan puts a play sheet on start's weekday.
  explicit TEngineFixture(const QDateTime &start, bool withSheet = true) {
    PlayData = TPLAYDATA{};
    TOutputLevel::Instance().SetLevel(100);
    Clock::setFake(start);
    TestSupport::MakeDatabase(Dir.path());
    if (!ADOMain().DataModuleCreate(Dir.path())) qFatal("cannot open the test database");
    Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Ok; });
    Dialogs::ClearLog();
    EngineLogHook() = [this](const QString &line) {
      Log << TimeText(Clock::now()) + QLatin1Char(' ') + line;
    };
    ShellOpenHook() = [this](const QUrl &url) { Opened << url; };
    if (withSheet) {
      Sheet = AddSheet(QStringLiteral("测试播放单"));
      PlanDay(start.date(), Sheet);
    }
  }
  ~TEngineFixture() {
    delete W;
    frmMain = nullptr;
    EngineLogHook() = nullptr;
    ShellOpenHook() = nullptr;
    Dialogs::SetMessageScript(nullptr);
    ADOMain().Close();
    Clock::clearFake();
  }
  TEngineFixture(const TEngineFixture &) = delete;
  TEngineFixture &operator=(const TEngineFixture &) = delete;

  QList<QUrl> Opened;

  QString Path(const QString &name) const { return Dir.filePath(name); }

  int AddSheet(const QString &name) {
    TQuery q;
    q.Exec(QStringLiteral("insert into _Group (GroupName) values (?)"), {name});
    return q.LastInsertId().toInt();
  }
  void PlanDay(const QDate &day, int sheet) {
    TQuery q;
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=? where id=?"),
           {sheet, WeekDayNumber(SundayFirstWeekday(day))});
  }
  int AddItem(const QString &name, const QString &stime, const QString &etime, int type, int mode,
              const QString &value, int volume = 100, int sheet = -1) {
    TQuery q;
    q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "sndvolume) values (?, ?, ?, ?, ?, ?, ?, ?)"),
           {sheet < 0 ? Sheet : sheet, name, stime, etime, type, mode,
            value.isNull() ? QStringLiteral("") : value, volume});
    return q.LastInsertId().toInt();
  }
  void AddSongList(const QString &name, const QStringList &files) {
    TQuery q;
    q.Exec(QStringLiteral("insert into _MList (name) values (?)"), {name});
    const int id = q.LastInsertId().toInt();
    for (const QString &f : files)
      q.Exec(QStringLiteral("insert into _MList_detail (uMlist, filename, filepath, filefullname) "
                            "values (?, ?, ?, ?)"),
             {id, QFileInfo(f).fileName(), QFileInfo(f).absolutePath(), f});
  }
  QString Tone(const QString &base, int ms, TestAudio::Format format = TestAudio::Format::Wav) {
    const QString path = TestAudio::MakeTone(Dir.path(), base, format, ms);
    if (path.isEmpty()) qFatal("cannot write a test tone");
    return path;
  }

  // The main window, shown for the first time.
  TfrmMain *Show() {
    W = new TfrmMain();
    frmMain = W;
    W->FirstShow();
    return W;
  }

  // One second later: the play clock's tick and the end-time check, then a moment of events.
  void Step(int seconds = 1, int waitMs = 5) {
    for (int i = 0; i < seconds; ++i) {
      Clock::advance(1000);
      W->_TimerTimer();
      W->_StopTimerTimer();
      QTest::qWait(waitMs);
    }
  }
  // Second by second up to the given time of day (today or, past midnight, tomorrow).
  void RunTo(const QString &time, int waitMs = 5) {
    for (int guard = 0; guard < 100000 && TimeText(Clock::now()) != time; ++guard)
      Step(1, waitMs);
  }
  // Lets a track timer tick (for the fallback) pass in real time.
  void Wait(int ms) { QTest::qWait(ms); }

  // Index of the first log line containing text (-1: none).
  int IndexOf(const QString &text) const {
    for (int i = 0; i < Log.size(); ++i)
      if (Log[i].contains(text)) return i;
    return -1;
  }
  // Log lines containing text.
  QStringList Lines(const QString &text) const { return Log.filter(text); }
  int Count(const QString &text) const { return int(Lines(text).size()); }

  int RowOf(int itemId) const {
    for (int i = 0; i < W->_RzListView->topLevelItemCount(); ++i)
      if (W->SubItem(i, 12).toInt() == itemId) return i;
    return -1;
  }
  QString RowCaption(int itemId) const { return W->SubItem(RowOf(itemId), -1); }
  int Tracks() const { return W->_RzListViewPlayList->topLevelItemCount(); }
  QString TrackPath(int row) const {
    const QTreeWidgetItem *item = W->_RzListViewPlayList->topLevelItem(row);
    return item ? item->text(2) : QString();
  }
  // Paths of the tracks started (from the log) since line `from`.
  QStringList TracksPlayed(int from = 0) const {
    QStringList out;
    for (int i = from; i < Log.size(); ++i) {
      const int at = int(Log[i].indexOf(QStringLiteral(" track ")));
      if (at >= 0) out << Log[i].mid(at + 7);
    }
    return out;
  }
};
