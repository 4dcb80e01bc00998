// The Chinese sentences for the libraries' failures: the texts as GStreamer, PulseAudio,
// D-Bus, Qt's network and SQLite word them (a table of the texts they are known to give, and
// the texts produced here for real by SQLite, a refused connection on 127.0.0.1 and
// GStreamer reading a file that is no sound).
#include "common/pErrorText.h"
#include "testsupport/testaudio.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

using ErrorText::TKind;
// TKind has to be declared as a metatype before it can be a QTest data column and be read back by
// QFETCH.
Q_DECLARE_METATYPE(ErrorText::TKind)

class TestErrorText : public QObject {
  Q_OBJECT
private slots:
  void knownTexts_data();
  void knownTexts();
  void producedTexts_data();
  void producedTexts();
  void unknownAndChineseKept();
};

// Each row is a text as the library words it, paired with the kind that Classify must give for it.
void TestErrorText::knownTexts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<TKind>("kind");
  auto row = [](const char *name, const char *text, TKind kind) {
    QTest::newRow(name) << QString::fromUtf8(text) << kind;
  };
  row("gst type", "Could not determine type of stream.", TKind::FormatUnknown);
  row("gst plugin", "Your GStreamer installation is missing a plug-in.", TKind::FormatUnknown);
  row("gst no decoder", "No decoder available for type 'audio/x-foo'.", TKind::FormatUnknown);
  row("gst not found", "Resource not found.", TKind::NotFound);
  // The file path and the "for reading.:" prefix around "Permission denied" must not stop the text
  // from being classified as Permission.
  row("gst read permission", "Could not open file \"/x.wav\" for reading.: Permission denied",
      TKind::Permission);
  row("gst audio device", "Could not open audio device for playback.", TKind::OutputUnavailable);
  row("pulse terminated", "pa_stream_writable_size() failed: Connection terminated",
      TKind::OutputUnavailable);
  // A refused connection in PulseAudio's wording is OutputUnavailable, while the bare "Connection
  // refused" from the network (net refused) is Refused. The words around it decide the kind.
  row("pulse refused", "Failed to connect: Connection refused", TKind::OutputUnavailable);
  row("pulse context", "pa_context_connect() failed: Connection refused", TKind::OutputUnavailable);
  row("pulse no sink", "Failed to connect stream: No such entity", TKind::OutputUnavailable);
  row("dbus auth", "Interactive authentication required.", TKind::AuthRequired);
  row("dbus ntp", "Automatic time synchronization is enabled", TKind::NtpOn);
  row("dbus access", "org.freedesktop.DBus.Error.AccessDenied: Access denied", TKind::Permission);
  // D-Bus's long no-reply text maps to TimedOut, the same kind as a socket timeout (net timeout).
  row("dbus no reply",
      "Did not receive a reply. Possible causes include: the remote application did not send a "
      "reply, the message bus security policy blocked the reply, the reply timeout expired, or "
      "the network connection was broken.",
      TKind::TimedOut);
  row("dbus service", "The name org.freedesktop.timedate1 was not provided by any .service files",
      TKind::NotFound);
  row("net refused", "Connection refused", TKind::Refused);
  row("net closed", "Remote host closed the connection", TKind::Closed);
  row("net timeout", "Socket operation timed out", TKind::TimedOut);
  row("net host", "Host update.example.invalid not found", TKind::HostNotFound);
  row("net unreachable", "Network unreachable", TKind::NetworkDown);
  // Qt's SQLite driver appends its own words, such as "Unable to fetch row", after SQLite's
  // message, so a text has to be recognised with that tail attached.
  row("sqlite locked", "database is locked Unable to fetch row", TKind::Locked);
  row("sqlite readonly", "attempt to write a readonly database Unable to fetch row",
      TKind::ReadOnly);
  row("sqlite full", "database or disk is full Unable to fetch row", TKind::Full);
  row("sqlite malformed", "database disk image is malformed", TKind::Malformed);
  // "file is not a database" is counted as Malformed, the same as a damaged image.
  row("sqlite not a db", "file is not a database Unable to execute statement", TKind::Malformed);
  row("sqlite open", "unable to open database file Error opening database", TKind::CannotOpen);
  row("libc missing", "No such file or directory", TKind::NotFound);
  row("libc directory", "Is a directory", TKind::IsDirectory);
  row("libc full", "No space left on device", TKind::Full);
}

// Chinese must give exactly the sentence for the kind Classify found, and that sentence must be
// non-empty and differ from the input, so no known text comes back untranslated.
void TestErrorText::knownTexts() {
  QFETCH(QString, text);
  QFETCH(TKind, kind);
  QCOMPARE(ErrorText::Classify(text), kind);
  const QString chinese = ErrorText::Chinese(text);
  QCOMPARE(chinese, ErrorText::Sentence(kind));
  QVERIFY(!chinese.isEmpty() && chinese != text);
}

namespace {
// SqliteError opens file on its own named connection, using setup as connect options if given, and
// runs one statement. It returns the open error or the statement's error, or an empty string when
// both succeed. The inner block destroys db and the query before removeDatabase, because Qt warns
// when a connection is removed while a handle still refers to it.
QString SqliteError(const QString &file, const QString &name, const QString &sql,
                    const QString &setup = {}) {
  QString error;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(file);
    if (!setup.isEmpty()) db.setConnectOptions(setup);
    if (!db.open()) {
      error = db.lastError().text();
    } else {
      QSqlQuery q(db);
      if (!q.exec(sql)) error = q.lastError().text();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return error;
}

// GstError runs filesrc into decodebin into fakesink. Setting PAUSED makes decodebin read and type
// the file. It then waits up to 5 seconds for an ERROR message and returns that message's text;
// the result is empty when the description cannot be parsed or no error arrives in time.
QString GstError(const QString &path) {
  gst_init(nullptr, nullptr);
  // The path is quoted in the description so that a path containing spaces stays one property
  // value.
  const QString desc = QStringLiteral("filesrc location=\"%1\" ! decodebin ! fakesink").arg(path);
  GstElement *pipe = gst_parse_launch(desc.toUtf8().constData(), nullptr);
  if (!pipe) return {};
  gst_element_set_state(pipe, GST_STATE_PAUSED);
  GstBus *bus = gst_element_get_bus(pipe);
  GstMessage *msg =
      gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_ERROR));
  QString text;
  if (msg) {
    GError *err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    text = QString::fromUtf8(err->message);
    g_error_free(err);
    gst_message_unref(msg);
  }
  gst_object_unref(bus);
  // The pipeline is set back to NULL before the last unref, which stops its streaming and lets it
  // release the file.
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(pipe);
  return text;
}
} // namespace

// Each row names a failure that producedTexts provokes for real, and the kind that the library's
// actual message must be classified as.
void TestErrorText::producedTexts_data() {
  QTest::addColumn<QString>("what");
  QTest::addColumn<TKind>("kind");
  QTest::newRow("sqlite locked") << "locked" << TKind::Locked;
  QTest::newRow("sqlite read-only") << "readonly" << TKind::ReadOnly;
  QTest::newRow("sqlite not a database") << "garbage db" << TKind::Malformed;
  // A folder at the database's path cannot be opened by SQLite, and the expected kind is
  // CannotOpen, not IsDirectory.
  QTest::newRow("sqlite a directory") << "directory" << TKind::CannotOpen;
  QTest::newRow("connection refused") << "refused" << TKind::Refused;
  QTest::newRow("gstreamer garbage") << "garbage sound" << TKind::FormatUnknown;
  QTest::newRow("gstreamer missing") << "missing sound" << TKind::NotFound;
}

void TestErrorText::producedTexts() {
  QFETCH(QString, what);
  QFETCH(TKind, kind);
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("Data.db"));
  QString text;
  if (what == "locked" || what == "readonly") {
    // Both rows first create a table on a separate connection, so the file is a real database and
    // the failure comes only from the read-only flag or the lock.
    QVERIFY(SqliteError(db, "make", "create table t (a)").isEmpty());
    if (what == "readonly") {
      text = SqliteError(db, "ro", "insert into t values (1)", "QSQLITE_OPEN_READONLY");
    } else {
      // holder takes an exclusive lock. The second connection has a busy timeout of 0, so its
      // select fails at once with "locked" instead of waiting for the lock to clear.
      QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
      holder.setDatabaseName(db);
      QVERIFY(holder.open());
      QSqlQuery lock(holder);
      QVERIFY(lock.exec("begin exclusive"));
      text = SqliteError(db, "second", "select * from t", "QSQLITE_BUSY_TIMEOUT=0");
      // Teardown goes in this order: roll back, drop the query, close, release the handle and only
      // then remove the connection, so no reference to "holder" is left.
      lock.exec("rollback");
      lock = QSqlQuery();
      holder.close();
      holder = QSqlDatabase();
      QSqlDatabase::removeDatabase("holder");
    }
  } else if (what == "garbage db") {
    QFile f(db);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' lack SQLite's header. SqliteError returns whichever of open or query fails
    // first.
    f.write(QByteArray(4096, 'x'));
    f.close();
    text = SqliteError(db, "garbage", "select * from sqlite_master");
  } else if (what == "directory") {
    QVERIFY(QDir().mkpath(db));
    text = SqliteError(db, "dir", "create table t (a)");
  } else if (what == "refused") {
    // The server is given a free local port and then closed, so nothing listens there and the
    // connect is refused. The 5000 ms wait only bounds a system that never answers.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(5000));
    text = socket.errorString();
  } else if (what == "garbage sound") {
    text = GstError(TestAudio::MakeBroken(dir.path(), TestAudio::Broken::Garbage));
  } else if (what == "missing sound") {
    text = GstError(dir.filePath(QStringLiteral("gone.wav")));
  }
  // An empty text would mean the situation was never provoked, and classifying it would prove
  // nothing.
  QVERIFY2(!text.isEmpty(), "the library reported no error");
  QVERIFY2(ErrorText::Classify(text) == kind, qPrintable(text));
  QCOMPARE(ErrorText::Chinese(text), ErrorText::Sentence(kind));
}

// Unknown English, text that is already Chinese and the empty string all pass through Chinese
// unchanged.
void TestErrorText::unknownAndChineseKept() {
  QCOMPARE(ErrorText::Chinese(QStringLiteral("something odd happened")),
           QStringLiteral("something odd happened"));
  QCOMPARE(ErrorText::Chinese(QStringLiteral("文件不存在")), QStringLiteral("文件不存在"));
  QCOMPARE(ErrorText::Chinese(QString()), QString());
  // The player's Chinese first line, its own words after it: the row shows the first line.
  QCOMPARE(
      ErrorText::Short(QStringLiteral("文件已损坏\n详细信息: Could not determine type of stream.")),
      QStringLiteral("文件已损坏"));
  // When the first line is a known library text, Short gives the sentence for its kind and drops
  // the lines after it.
  QCOMPARE(ErrorText::Short(QStringLiteral("Could not determine type of stream.\nmore")),
           ErrorText::Sentence(ErrorText::TKind::FormatUnknown));
}

QTEST_MAIN(TestErrorText)
#include "tst_errortext.moc"
