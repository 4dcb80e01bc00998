// Start-up: the messages the program shows when the database cannot be opened, from the
// data module's result to the message boxes, and a clean start that shows none.
#include "app/pApplication.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QList<Dialogs::TMessage> FShown;
  QMessageBox::StandardButton FAnswer = QMessageBox::No;

  // Opens the program folder dir and shows what the start would show; returns whether the
  // start goes on.
  bool Start(const QString &dir) { return ReportDataModuleResult(ADOMain().DataModuleCreate(dir)); }

private slots:
  void init() {
    ADOMain().Close();
    TADOMain::DriverName = QStringLiteral("QSQLITE");
    FShown.clear();
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
      FShown << m;
      return FAnswer;
    });
  }
  void cleanup() {
    ADOMain().Close();
    TADOMain::DriverName = QStringLiteral("QSQLITE");
    Dialogs::SetMessageScript({});
  }

  void cleanStartShowsNothing() {
    const QString dir = FDir.filePath(QStringLiteral("ok"));
    TestSupport::MakeDatabase(dir);
    QVERIFY(Start(dir));
    QVERIFY(FShown.isEmpty());
    QVERIFY(ADOMain().IsOpen());
  }

  // The driver missing: the question with the driver's own message on its second line; Yes
  // registers the driver library and says so, No ends without another message.
  void providerMissing_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("messages");
    QTest::newRow("yes") << int(QMessageBox::Yes) << 2;
    QTest::newRow("no") << int(QMessageBox::No) << 1;
  }
  void providerMissing() {
    QFETCH(int, answer);
    QFETCH(int, messages);
    const QString dir = FDir.filePath(QStringLiteral("provider"));
    TestSupport::MakeDatabase(dir);
    TADOMain::DriverName = QStringLiteral("QNOSUCHDRIVER");
    FAnswer = QMessageBox::StandardButton(answer);
    QVERIFY(!Start(dir));
    QCOMPARE(FShown.size(), messages);
    const QStringList lines = FShown[0].Text.split(QLatin1Char('\n'));
    QCOMPARE(lines[0], QStringLiteral("无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?"));
    QVERIFY(lines.value(1).contains(QStringLiteral("provider")));
    QCOMPARE(FShown[0].Title, QStringLiteral("提示"));
    QVERIFY(FShown[0].Kind == Dialogs::Icon::Warning);
    QCOMPARE(FShown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    if (messages == 2) {
      QCOMPARE(FShown[1].Text,
               QStringLiteral("成功安装 SQL CE 驱动,请重新运行Marlune定时播音软件-Sonavel."));
      QCOMPARE(FShown[1].Title, QStringLiteral("提示"));
      QVERIFY(FShown[1].Kind == Dialogs::Icon::Information);
    }
    QVERIFY(!ADOMain().IsOpen());
  }

  // Every other failure: "ADO:" and the error's text under "异常错误"; a newer schema: its
  // own message under the same title.
  void otherFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing file") << "missing"
                                  << "ADO:数据库文件不存在: ";
    QTest::newRow("not a database") << "text"
                                    << "ADO:";
    QTest::newRow("newer schema") << "newer"
                                  << "数据库版本 6 高于本程序支持的版本 5,请升级软件.";
  }
  void otherFailures() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    const QString dir = FDir.filePath(kind);
    QDir().mkpath(dir + QStringLiteral("/Data"));
    const QString db = dir + QStringLiteral("/Data/Data.db");
    if (kind == QLatin1String("text")) {
      QFile f(db);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("these are the minutes of the meeting\n").repeated(200));
    } else if (kind == QLatin1String("newer")) {
      TestSupport::MakeDatabase(dir);
      {
        QSqlDatabase raw =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(db);
        QVERIFY(raw.open());
        QVERIFY(QSqlQuery(raw).exec(QStringLiteral("pragma user_version = 6")));
        raw.close();
      }
      QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    QVERIFY(!Start(dir));
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown[0].Title, QStringLiteral("异常错误"));
    QVERIFY(FShown[0].Kind == Dialogs::Icon::Error);
    if (kind == QLatin1String("newer"))
      QCOMPARE(FShown[0].Text, text);
    else
      QVERIFY2(FShown[0].Text.startsWith(text), qPrintable(FShown[0].Text));
    QVERIFY(FShown[0].Text.size() > QStringLiteral("ADO:").size());
    QVERIFY(!ADOMain().IsOpen());
  }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
