// The bundle's manifest as a site reads it: what it accepts and what it refuses, and the names
// from outside that may be joined to the staging folder.
#include "mqtt/pBundle.h"

#include <QJsonArray>
#include <QTest>

namespace {
// 64 lowercase characters match the length of a hex SHA-256 digest. Per the "short hash" and
// "upper-case hash" rows, that form is what the parser accepts.
const QByteArray kHash(64, 'a');

// The body is built through ManifestBody, so the parser accepts it as written. Each refusal row
// changes just one thing in this body, and manifest() round-trips the accepted ones.
QJsonObject GoodBody() {
  Bundle::TManifest m;
  m.Group = QStringLiteral("g1");
  m.Seq = 7;
  m.TimeMs = 1700000000000;
  m.StartMs = 1700000060000;
  m.BaseUrl = QStringLiteral("http://127.0.0.1:8080/b/");
  // The second file sits in a subfolder, so slash-separated names must pass the name check.
  m.Files = {{QStringLiteral("a.mp3"), 10, kHash},
             {QStringLiteral("d/t.txt"), 3, QByteArray(64, 'b')}};
  m.Tables.insert(QStringLiteral("_Group"),
                  QJsonArray{QJsonObject{{QStringLiteral("Uniqid"), 1},
                                         {QStringLiteral("GroupName"), QStringLiteral("早上")}}});
  // Rows with ntype 0 and 3 name files that also appear in Files. The ntype 1 row names no file,
  // and the parser does not look it up.
  m.Tables.insert(QStringLiteral("_List"),
                  QJsonArray{QJsonObject{{QStringLiteral("ntype"), 0},
                                         {QStringLiteral("value"), QStringLiteral("a.mp3")}},
                             QJsonObject{{QStringLiteral("ntype"), 3},
                                         {QStringLiteral("value"), QStringLiteral("d/t.txt")}},
                             QJsonObject{{QStringLiteral("ntype"), 1},
                                         {QStringLiteral("value"), QStringLiteral("课间")}}});
  return Bundle::ManifestBody(m);
}

// Passing QJsonValue::Undefined removes the key; any other value replaces the key or adds it.
QJsonObject With(QJsonObject body, const QString &key, const QJsonValue &value) {
  if (value.isUndefined())
    body.remove(key);
  else
    body.insert(key, value);
  return body;
}

// The file is appended to GoodBody's two files, so the only new thing the parser sees is this
// entry, alone or clashing with an existing name.
QJsonObject WithFile(const QJsonObject &file) {
  QJsonObject body = GoodBody();
  QJsonArray files = body.value(QStringLiteral("files")).toArray();
  files.append(file);
  return With(body, QStringLiteral("files"), files);
}

// The row is appended to _List while the other tables and files stay as GoodBody wrote them.
QJsonObject WithListRow(const QJsonObject &row) {
  QJsonObject body = GoodBody();
  QJsonObject tables = body.value(QStringLiteral("tables")).toObject();
  QJsonArray list = tables.value(QStringLiteral("_List")).toArray();
  list.append(row);
  tables.insert(QStringLiteral("_List"), list);
  return With(body, QStringLiteral("tables"), tables);
}
} // namespace

class TestBundle : public QObject {
  Q_OBJECT
private slots:
  void manifest_data() {
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("accepted");
    const auto file = [](const QString &name, qint64 size, const QString &hash) {
      return QJsonObject{{QStringLiteral("name"), name},
                         {QStringLiteral("size"), size},
                         {QStringLiteral("sha256"), hash}};
    };
    // The 'c' hash differs from both listed files, so any refusal in the WithFile rows comes from
    // the name, size or hash form.
    const QString hash = QString::fromLatin1(QByteArray(64, 'c'));
    QTest::newRow("good") << GoodBody() << true;
    // A start of 0 is accepted, while the negative start below is refused.
    QTest::newRow("at once") << With(GoodBody(), QStringLiteral("start"), 0) << true;
    QTest::newRow("an announcement")
        << With(GoodBody(), QStringLiteral("kind"), QStringLiteral("announce")) << false;
    QTest::newRow("no sequence") << With(GoodBody(), QStringLiteral("seq"), QJsonValue::Undefined)
                                 << false;
    QTest::newRow("no time") << With(GoodBody(), QStringLiteral("time"), QJsonValue::Undefined)
                             << false;
    QTest::newRow("negative start") << With(GoodBody(), QStringLiteral("start"), -5) << false;
    // A file-scheme base is refused, as is an http base that lacks the trailing slash.
    QTest::newRow("file URL") << With(GoodBody(), QStringLiteral("baseUrl"),
                                      QStringLiteral("file:///etc/"))
                              << false;
    QTest::newRow("URL without the closing slash")
        << With(GoodBody(), QStringLiteral("baseUrl"), QStringLiteral("http://127.0.0.1/b"))
        << false;
    QTest::newRow("no files") << With(GoodBody(), QStringLiteral("files"), QJsonValue::Undefined)
                              << false;
    QTest::newRow("no tables") << With(GoodBody(), QStringLiteral("tables"), QJsonValue::Undefined)
                               << false;
    // A tables object holding only an unrecognized table name, with _Group and _List gone, is
    // refused.
    QTest::newRow("unknown table")
        << With(GoodBody(), QStringLiteral("tables"),
                QJsonObject{{QStringLiteral("_Parameter"), QJsonArray{}}})
        << false;
    QTest::newRow("name going up") << WithFile(file(QStringLiteral("../x.mp3"), 1, hash)) << false;
    QTest::newRow("absolute name")
        << WithFile(file(QStringLiteral("/etc/passwd"), 1, hash)) << false;
    // a.mp3 is already in GoodBody's files, so this entry duplicates its name.
    QTest::newRow("same name twice") << WithFile(file(QStringLiteral("a.mp3"), 1, hash)) << false;
    QTest::newRow("no size") << WithFile(
                                    QJsonObject{{QStringLiteral("name"), QStringLiteral("b.mp3")},
                                                {QStringLiteral("sha256"), hash}})
                             << false;
    QTest::newRow("short hash") << WithFile(file(QStringLiteral("b.mp3"), 1, QStringLiteral("abc")))
                                << false;
    // The hash passes only in lowercase hex; the same hash upper-cased is refused.
    QTest::newRow("upper-case hash")
        << WithFile(file(QStringLiteral("b.mp3"), 1, hash.toUpper())) << false;
    // An ntype 0 row must name a file listed in files. An absolute path outside the bundle is
    // refused.
    QTest::newRow("row names an unlisted file")
        << WithListRow({{QStringLiteral("ntype"), 0},
                        {QStringLiteral("value"), QStringLiteral("/home/x.mp3")}})
        << false;
    QTest::newRow("text file unlisted")
        << WithListRow(
               {{QStringLiteral("ntype"), 3}, {QStringLiteral("value"), QStringLiteral("x.txt")}})
        << false;
    // An ntype 1 value is not checked against files even when it looks like a file name.
    QTest::newRow("song list by name is no file")
        << WithListRow(
               {{QStringLiteral("ntype"), 1}, {QStringLiteral("value"), QStringLiteral("x.mp3")}})
        << true;
  }

  void manifest() {
    QFETCH(QJsonObject, body);
    QFETCH(bool, accepted);
    Bundle::TManifest m;
    QString error;
    // ParseManifest returns whether it accepted the body. The next compare also requires the error
    // to be set exactly when it refused.
    QCOMPARE(Bundle::ParseManifest(body, &m, &error), accepted);
    QCOMPARE(error.isEmpty(), accepted);
    if (!accepted) return;
    // What the office wrote is what the site reads.
    QCOMPARE(Bundle::ManifestBody(m), body);
  }

  // SafeRelativeName returns the name unchanged when it accepts it and an empty QString otherwise,
  // as names() compares.
  void names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QStringLiteral("ab12.mp3") << true;
    QTest::newRow("in a folder") << QStringLiteral("x/y/a-b_c.wav") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("parent") << QStringLiteral("..") << false;
    QTest::newRow("parent inside") << QStringLiteral("a/../../b") << false;
    QTest::newRow("dot") << QStringLiteral("./a") << false;
    QTest::newRow("absolute") << QStringLiteral("/a") << false;
    // Empty segments, from a doubled or trailing slash, are refused just like ".." and ".".
    QTest::newRow("double slash") << QStringLiteral("a//b") << false;
    QTest::newRow("trailing slash") << QStringLiteral("a/") << false;
    // A backslash is refused as a character, so Windows-style separators cannot smuggle in "..".
    QTest::newRow("backslash") << QStringLiteral("a\\..\\b") << false;
    QTest::newRow("drive") << QStringLiteral("C:x") << false;
    QTest::newRow("space") << QStringLiteral("a b") << false;
    QTest::newRow("not ASCII") << QStringLiteral("上课.mp3") << false;
    QTest::newRow("home") << QStringLiteral("~/a") << false;
    // 200 characters is the longest accepted length; one more is refused.
    QTest::newRow("too long") << QString(201, QLatin1Char('a')) << false;
    QTest::newRow("longest") << QString(200, QLatin1Char('a')) << true;
  }

  void names() {
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(Bundle::SafeRelativeName(name), safe ? name : QString());
  }

  // ContentName(hash, path) returns the hash followed by the path's lowercased suffix, or the hash
  // alone when the suffix is dropped.
  void contentNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("mp3") << QStringLiteral("/m/上课铃.MP3") << QStringLiteral(".mp3");
    QTest::newRow("text") << QStringLiteral("/m/通知.txt") << QStringLiteral(".txt");
    QTest::newRow("none") << QStringLiteral("/m/bell") << QString();
    QTest::newRow("not ASCII") << QStringLiteral("/m/a.音频") << QString();
    // A nine-letter suffix is dropped, while three-letter ones such as .mp3 and .txt are kept.
    QTest::newRow("too long") << QStringLiteral("/m/a.abcdefghi") << QString();
    // The last dot is in a folder name, so the text after it contains a slash and no suffix is
    // used.
    QTest::newRow("path in the suffix") << QStringLiteral("/m/a.b/c") << QString();
  }

  void contentNames() {
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    const QString name = Bundle::ContentName(kHash, path);
    QCOMPARE(name, QString::fromLatin1(kHash) + suffix);
    // Every ContentName result must also pass SafeRelativeName.
    QCOMPARE(Bundle::SafeRelativeName(name), name);
  }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_bundle.moc"
