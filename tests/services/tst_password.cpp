// The password: argon2id hashes in parameter code 2, a plain text from an older database
// replaced by its hash on the first passed check, the check and setting windows, and the
// unlocked state.
#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "platform/pDialogs.h"
#include "services/pCheckPassword.h"
#include "services/pFormPassword.h"
#include "services/pPassword.h"
#include "testsupport/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

namespace {
QString Stored() {
  QString s;
  return ReadStoredPassword(&s) ? s : QStringLiteral("<missing>");
}
void Store(const QString &raw) {
  TQuery q;
  q.Exec(QStringLiteral("update _Parameter set ParaValue=? where NM=2"), {raw});
}
} // namespace

class TestPassword : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QList<Dialogs::TMessage> FShown;

  static QString Texts(int n, QChar c) { return QString(n, c); }

private slots:
  void initTestCase() {
    TestSupport::MakeDatabase(FDir.path());
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
      FShown << m;
      return QMessageBox::Ok;
    });
  }
  void init() {
    SetParameter(TSettings::kPassword, QString()); // the row made again where a test took it
    FShown.clear();
    SetPasswordUnlocked(false);
  }

  // Passwords of any script, 64 characters, with quotes: hashed, verified, nothing else
  // matches (letter case and trailing blanks count).
  void hashAndVerify_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("others");
    QTest::newRow("ascii quotes") << QStringLiteral("it's \"quoted\" ' or 1=1 --")
                                  << QStringList{"it's \"quoted\" ' or 1=1 -- ",
                                                 "IT'S \"QUOTED\" ' OR 1=1 --"};
    QTest::newRow("64 chinese") << Texts(64, QChar(0x5BC6))
                                << QStringList{Texts(63, QChar(0x5BC6))};
    QTest::newRow("64 mixed scripts")
        << (QStringLiteral("密码Пароль كلمة'\"パスワード🔑ΚωδικόςPass ") + Texts(30, QChar('\'')))
               .left(64)
        << QStringList{QStringLiteral("密码")};
    QTest::newRow("blank") << QStringLiteral(" ") << QStringList{"", "  "};
  }
  void hashAndVerify() {
    QFETCH(QString, password);
    QFETCH(QStringList, others);
    const QString hash = HashPassword(password);
    QVERIFY(hash.startsWith(QLatin1String("$argon2id$")));
    QVERIFY(!hash.contains(password));
    QVERIFY(PasswordMatches(hash, password));
    for (const QString &o : others)
      QVERIFY2(!PasswordMatches(hash, o), qPrintable(o));
    // Stored and checked through the database.
    QVERIFY(StorePassword(password));
    QVERIFY(IsPasswordHash(Stored()));
    QVERIFY(CheckStoredPassword(password));
    for (const QString &o : others)
      QVERIFY(!CheckStoredPassword(o));
  }

  void plainTextFromAnOlderDatabase() {
    Store(QStringLiteral("Old'pass"));
    QVERIFY(!CheckStoredPassword(QStringLiteral("old'pass")));
    QCOMPARE(Stored(), QStringLiteral("Old'pass")); // a failed check changes nothing
    QVERIFY(CheckStoredPassword(QStringLiteral("Old'pass")));
    QTRY_VERIFY_WITH_TIMEOUT(IsPasswordHash(Stored()), 10000); // written on a worker
    QVERIFY(CheckStoredPassword(QStringLiteral("Old'pass")));
  }

  // Checked while another connection holds the database locked, a plain text passes at once
  // and is replaced by its hash once the lock goes (the writing waits on a worker).
  void plainTextReplacedWhenTheLockGoes() {
    Store(QStringLiteral("Old'pass"));
    QCOMPARE(Stored(), QStringLiteral("Old'pass")); // read before the lock
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
    other.setDatabaseName(ADOMain().FilePath);
    QVERIFY(other.open());
    const auto closeOther = qScopeGuard([&other] {
      QSqlQuery(other).exec(QStringLiteral("ROLLBACK"));
      other.close();
      other = QSqlDatabase();
      QSqlDatabase::removeDatabase(QStringLiteral("o"));
    });
    QSqlQuery lock(other);
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QVERIFY(CheckStoredPassword(QStringLiteral("Old'pass")));
    QCOMPARE(Stored(), QStringLiteral("Old'pass"));
    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    lock = QSqlQuery();
    QTRY_VERIFY_WITH_TIMEOUT(IsPasswordHash(Stored()), 10000);
    QVERIFY(CheckStoredPassword(QStringLiteral("Old'pass")));
  }

  void emptyMeansNoPassword() {
    QVERIFY(StorePassword(QString()));
    QCOMPARE(Stored(), QString());
    QVERIFY(CheckStoredPassword(QString()));
    QVERIFY(!CheckStoredPassword(QStringLiteral("x")));
    SetPasswordUnlocked(true);
    QVERIFY(checkPassword(nullptr)); // nothing asked
    QVERIFY(!PasswordUnlocked());    // shown as locked
  }

  // No valid password stored (the row missing, a damaged hash, a text the fields cannot
  // hold): the guarded commands open, the operator is told once, and "设置密码" sets a new
  // password without the old one; from then on the new one guards.
  void noValidPasswordOpensAndSays_data() {
    QTest::addColumn<QString>("value"); // "<missing>": no row
    QTest::addColumn<int>("state");
    QTest::newRow("row missing") << "<missing>" << int(TPasswordState::Missing);
    QTest::newRow("damaged hash") << "$argon2id$v=19$m=65536,t=2,p=1$garbled"
                                  << int(TPasswordState::Invalid);
    QTest::newRow("hash prefix only") << "$argon2id$" << int(TPasswordState::Invalid);
    QTest::newRow("text longer than the fields")
        << QString(65, QLatin1Char('p')) << int(TPasswordState::Invalid);
  }
  void noValidPasswordOpensAndSays() {
    QFETCH(QString, value);
    QFETCH(int, state);
    if (value == QLatin1String("<missing>")) {
      TQuery q;
      q.Exec(QStringLiteral("delete from _Parameter where NM=2"));
    } else {
      Store(value);
    }
    QCOMPARE(int(StoredPasswordState()), state);
    QVERIFY(!CheckStoredPassword(QString()));
    QWidget owner;
    QVERIFY(checkPassword(&owner)); // nothing asked
    QVERIFY(!owner.findChild<TfrmCheckPassword *>());
    QVERIFY(!PasswordUnlocked());
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown.first().Text, PasswordStateNotice(TPasswordState(state)));
    QVERIFY(FShown.first().Text.contains(QStringLiteral("密码保护未生效")));
    QVERIFY(checkPassword(&owner));
    QCOMPARE(FShown.size(), 1); // told once
    // A new password without the old one.
    TfrmPassword w;
    w.show();
    QVERIFY(!w.findChild<QLineEdit *>(QStringLiteral("_oldpassword"))->isEnabled());
    QVERIFY(w.findChild<QLineEdit *>(QStringLiteral("_oldpassword"))
                ->placeholderText()
                .contains(QStringLiteral("密码保护未生效")));
    w.findChild<QLineEdit *>(QStringLiteral("_newpassword"))->setText(QStringLiteral("新"));
    w.findChild<QLineEdit *>(QStringLiteral("_newpassword1"))->setText(QStringLiteral("新"));
    w.RzButton1Click();
    QCOMPARE(FShown.last().Text, QStringLiteral("完成密码设置，请牢记新密码"));
    QCOMPARE(StoredPasswordState(), TPasswordState::Valid);
    QVERIFY(CheckStoredPassword(QStringLiteral("新")));
    QVERIFY(!CheckStoredPassword(QString()));
  }

  // A database that cannot be read: a password read before keeps guarding; with none read,
  // the commands open and the operator is told.
  void unreadableDatabase_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("a password was read") << "p'1";
    QTest::newRow("none was read") << "";
  }
  void unreadableDatabase() {
    QFETCH(QString, password);
    QVERIFY(StorePassword(password));
    QCOMPARE(StoredPasswordState(),
             password.isEmpty() ? TPasswordState::None : TPasswordState::Valid);
    ADOMain().Close();
    QString stored;
    if (password.isEmpty()) {
      QCOMPARE(StoredPasswordState(), TPasswordState::Unreadable);
      QVERIFY(!ReadStoredPassword(&stored));
      QVERIFY(checkPassword(nullptr));
      QCOMPARE(FShown.size(), 1);
      QCOMPARE(FShown.first().Text, PasswordStateNotice(TPasswordState::Unreadable));
    } else {
      QCOMPARE(StoredPasswordState(), TPasswordState::Valid);
      QVERIFY(CheckStoredPassword(password));
      QVERIFY(!CheckStoredPassword(QString()));
      QVERIFY(!CheckStoredPassword(QStringLiteral("p'2")));
    }
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
  }

  // The check window: a wrong password keeps it open with the message; the right one
  // unlocks until locked again.
  void checkWindow() {
    QWidget owner;
    QVERIFY(StorePassword(QStringLiteral("p'1")));
    int rounds = 0;
    const auto answer = [&](const QString &typed, bool cancel) {
      QTimer::singleShot(0, this, [&, typed, cancel] {
        auto *w = qobject_cast<TfrmCheckPassword *>(QApplication::activeModalWidget());
        QVERIFY(w);
        QVERIFY(w->findChild<QLineEdit *>(QStringLiteral("_password"))->text().isEmpty());
        w->findChild<QLineEdit *>(QStringLiteral("_password"))->setText(typed);
        ++rounds;
        if (cancel) {
          w->findChild<QPushButton *>(QStringLiteral("RzButton2"))->click();
          return;
        }
        w->RzButton1Click();
        if (w->isVisible()) w->reject(); // a wrong password left it open
      });
    };
    answer(QStringLiteral("p'2"), false);
    QVERIFY(!checkPassword(&owner));
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown.first().Text, QStringLiteral("密码不正确，请重新输入."));
    QCOMPARE(FShown.first().Kind, Dialogs::Icon::Warning);
    answer(QStringLiteral("p'1"), false);
    QVERIFY(checkPassword(&owner));
    QVERIFY(PasswordUnlocked());
    QVERIFY(checkPassword(&owner)); // unlocked: not asked
    QCOMPARE(rounds, 2);
    SetPasswordUnlocked(false); // "注销登录"
    answer(QStringLiteral("p'1"), true);
    QVERIFY(!checkPassword(&owner));
    QCOMPARE(rounds, 3);
    QCOMPARE(owner.findChildren<TfrmCheckPassword *>().size(), 1); // made once, reused
  }

  void settingWindow_data() {
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("stored");
    const QString longOne = QStringLiteral("\"'名字'\"") + QString(58, QChar(0x0416));
    QTest::newRow("wrong old") << "nope"
                               << "n1"
                               << "n1"
                               << "请输入正确的原密码." << false;
    QTest::newRow("differ") << "cur'r"
                            << "n1"
                            << "n2"
                            << "新密码与确认新密码不一致，请重新输入." << false;
    QTest::newRow("set") << "cur'r" << longOne << longOne << "完成密码设置，请牢记新密码" << true;
    QTest::newRow("removed") << "cur'r"
                             << ""
                             << ""
                             << "完成密码设置，请牢记新密码" << true;
  }
  void settingWindow() {
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(bool, stored);
    QVERIFY(StorePassword(QStringLiteral("cur'r")));
    const QString before = Stored();
    TfrmPassword w;
    w.show();
    for (QLineEdit *e : w.findChildren<QLineEdit *>())
      QCOMPARE(e->maxLength(), 64);
    w.findChild<QLineEdit *>(QStringLiteral("_oldpassword"))->setText(old);
    w.findChild<QLineEdit *>(QStringLiteral("_newpassword"))->setText(fresh);
    w.findChild<QLineEdit *>(QStringLiteral("_newpassword1"))->setText(confirm);
    w.RzButton1Click();
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown.first().Text, message);
    QCOMPARE(FShown.first().Title, QStringLiteral("提示"));
    QCOMPARE(w.isVisible(), !stored);
    if (!stored) {
      QCOMPARE(Stored(), before);
      return;
    }
    QVERIFY(CheckStoredPassword(fresh));
    QCOMPARE(Stored().isEmpty(), fresh.isEmpty());
  }
};

QTEST_MAIN(TestPassword)
#include "tst_password.moc"
