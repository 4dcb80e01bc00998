#pragma once
// A program folder in a temporary directory with a fresh database, a play sheet for the test
// day, the broadcast engine alone on a test clock, and the engine's log collected line by
// line. The main window as the engine's view is tests/app/windowfixture.h.
#include "common/pLog.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "platform/pOutputLevel.h"
#include "platform/pShell.h"
#include "testsupport/testaudio.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// The child of w with the given objectName; a missing one ends the test program, since every
// check after it would be about nothing.
template <class T> T *Child(const QObject *w, const char *name) {
  T *child = w->findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}

class TEngineFixture {
public:
  QTemporaryDir Dir;
  TBroadcastEngine *E = nullptr; // the engine (owned by the fixture unless a window owns it)
  QStringList Log;
  int Sheet = 0;
  QList<QUrl> Opened;
  // What the engine reports for the operator (the window shows these as message boxes).
  std::unique_ptr<QSignalSpy> PlayErrors, VoiceUnavailable, VoiceErrors;

  // A new program folder whose weekly plan puts a play sheet on start's weekday.
  explicit TEngineFixture(const QDateTime &start, bool withSheet = true) {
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
    DropSpies();
    delete E;
    EngineLogHook() = nullptr;
    ShellOpenHook() = nullptr;
    Dialogs::SetMessageScript(nullptr);
    ADOMain().Close();
    Clock::clearFake();
  }
  TEngineFixture(const TEngineFixture &) = delete;
  TEngineFixture &operator=(const TEngineFixture &) = delete;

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
  // An item whose times the schema would refuse (a file from before the times were checked,
  // or edited by hand).
  int AddItemUnchecked(const QString &name, const QString &stime, const QString &etime, int type,
                       int mode, const QString &value) {
    TQuery q;
    q.Exec(QStringLiteral("PRAGMA ignore_check_constraints=ON"));
    const int id = AddItem(name, stime, etime, type, mode, value);
    q.Exec(QStringLiteral("PRAGMA ignore_check_constraints=OFF"));
    return id;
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

  // The engine alone, started as the main window starts it: the speech engine first, then
  // the play clock and today's play sheet, whose rows are read off the window thread and come
  // a moment later (waited for here).
  TBroadcastEngine *Start() {
    E = new TBroadcastEngine();
    Spy();
    E->InitVoice();
    E->Start();
    WaitForDay();
    return E;
  }
  // Until the day's rows read off the window thread have come (at start, after an edit, on a
  // new day).
  void WaitForDay() {
    if (!QTest::qWaitFor([this] { return !E->DayLoading(); }, 10000))
      qFatal("today's rows were not read");
  }
  // Reports for the operator so far (play errors, speech unavailable or refused).
  int Reports() const {
    return int(PlayErrors->count() + VoiceUnavailable->count() + VoiceErrors->count());
  }
  void Spy() {
    PlayErrors = std::make_unique<QSignalSpy>(E, &TBroadcastEngine::PlayError);
    VoiceUnavailable = std::make_unique<QSignalSpy>(E, &TBroadcastEngine::VoiceUnavailable);
    VoiceErrors = std::make_unique<QSignalSpy>(E, &TBroadcastEngine::VoiceError);
  }
  void DropSpies() {
    PlayErrors.reset();
    VoiceUnavailable.reset();
    VoiceErrors.reset();
  }

  // One second later on the test clock: the play clock's tick and the end-time check, then
  // what they set off (queued events, the player's report on a file it opens off the window
  // thread). Nothing waits for wall time: a test that needs the sound to run on waits for the
  // state it expects (QTRY_*).
  void Step(int seconds = 1) {
    for (int i = 0; i < seconds; ++i) {
      Clock::advance(1000);
      E->_TimerTimer();
      E->_StopTimerTimer();
      Settle();
    }
  }
  // The events already queued, then until the day's rows read off the window thread have
  // come and the player has reported on the file it opens or checks off the window thread
  // (the test clock stands still meanwhile).
  void Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([this] { return !E->DayLoading(); }, 10000))
      QTest::qFail("today's rows were not read", __FILE__, __LINE__);
    if (!QTest::qWaitFor([this] { return !E->MediaPlayer()->Opening(); }, 2500))
      QTest::qFail("the player did not report on the file it opens", __FILE__, __LINE__);
  }
  // Second by second up to the given time of day (today or, past midnight, tomorrow).
  void RunTo(const QString &time) {
    for (int guard = 0; guard < 100000 && TimeText(Clock::now()) != time; ++guard)
      Step();
  }

  // Index of the first log line containing text (-1: none).
  int IndexOf(const QString &text) const {
    for (int i = 0; i < Log.size(); ++i)
      if (Log[i].contains(text)) return i;
    return -1;
  }
  // Log lines containing text.
  QStringList Lines(const QString &text) const { return Log.filter(text); }
  int Count(const QString &text) const { return int(Lines(text).size()); }
  // Paths of the tracks started (from the log) since line `from`.
  QStringList TracksPlayed(int from = 0) const {
    QStringList out;
    for (int i = from; i < Log.size(); ++i) {
      const int at = int(Log[i].indexOf(QStringLiteral(" track ")));
      if (at >= 0) out << Log[i].mid(at + 7);
    }
    return out;
  }

  // ---- the engine's state ----
  int RowOf(int itemId) const { return E->RowOf(itemId); }
  TRowState State(int itemId) const { return E->RowState(E->RowOf(itemId)); }
  // The row shows "播放中" (any other state shows "待播中").
  bool Playing(int itemId) const { return State(itemId) == TRowState::Playing; }
  int Tracks() const { return int(E->Tracks().size()); }
};
