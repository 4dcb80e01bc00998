#include "data/pADOMain.h"

#include "common/pPublic.h"
#include "platform/pDialogs.h"
#include "platform/pLibrary.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>

namespace {
// The tables the program relies on; a database without any of them is not ours.
const char *const kTables[] = {"_Group",     "_List",      "_ListVoice",  "_MList",
                               "_MList_detail", "_PlanWeeks", "_PlanMonths", "_PlanExclude",
                               "_Parameter", "_VoiceConfig", "_PlayList"};
} // namespace

QString TADOMain::DriverName = QStringLiteral("QSQLITE");

TADOMain &ADOMain() {
  static TADOMain module;
  return module;
}

void TADOMain::Open(const QString &dbPath) {
  Close();
  if (!QSqlDatabase::isDriverAvailable(DriverName))
    throw EDatabaseError(QStringLiteral("The database provider %1 (Qt SQL driver plugin) is not "
                                        "available.")
                             .arg(DriverName));
  if (!QFileInfo(dbPath).isFile())
    throw EDatabaseError(QStringLiteral("数据库文件不存在: ") + dbPath);
  ADOConn = QSqlDatabase::addDatabase(DriverName, ConnectionName);
  // mode=rw: an existing file only; SQLite never creates one here.
  ADOConn.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
  ADOConn.setDatabaseName(QUrl::fromLocalFile(dbPath).toString(QUrl::FullyEncoded) +
                          QStringLiteral("?mode=rw"));
  if (!ADOConn.open()) {
    const QString m = ADOConn.lastError().text();
    Close();
    throw EDatabaseError(m);
  }
  QSqlQuery q(ADOConn);
  if (!q.exec(QStringLiteral("select name from sqlite_master where type='table'"))) {
    const QString m = q.lastError().text();
    q = QSqlQuery();
    Close();
    throw EDatabaseError(m + QStringLiteral(" (") + dbPath + QLatin1Char(')'));
  }
  QSet<QString> present;
  while (q.next()) present.insert(q.value(0).toString().toLower());
  q = QSqlQuery();
  QStringList missing;
  for (const char *t : kTables)
    if (!present.contains(QString::fromLatin1(t).toLower())) missing << QString::fromLatin1(t);
  if (!missing.isEmpty()) {
    Close();
    throw EDatabaseError(QStringLiteral("数据库缺少数据表: ") + missing.join(QStringLiteral(", ")));
  }
}

void TADOMain::Close() {
  if (QSqlDatabase::contains(ConnectionName)) {
    ADOConn.close();
    ADOConn = QSqlDatabase();
    QSqlDatabase::removeDatabase(ConnectionName);
  }
}

bool TADOMain::IsOpen() const { return ADOConn.isValid() && ADOConn.isOpen(); }

bool TADOMain::DataModuleCreate(const QString &programDir) {
  try {
    AppPath = IncludeTrailingPathDelimiter(programDir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                : programDir);
    Open(AppPath + QStringLiteral("Data/Data.db"));
    ServerBase = GetParameter(kServerBaseCode).trimmed();
    return true;
  } catch (const std::exception &e) {
    const QString m = QString::fromUtf8(e.what());
    if (m.contains(QLatin1String("OLE DB")) || m.contains(QLatin1String("provider"))) {
      if (Dialogs::MessageBox(nullptr,
                              QStringLiteral("无法正常加载数据,可能SQL CE 驱动未安装，现在是否要处理?\n") + m,
                              QStringLiteral("提示"), Dialogs::Icon::Warning,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        RegisterDll(AppPath + kDriverLibrary);
        Dialogs::MessageBox(nullptr,
                            QStringLiteral("成功安装 SQL CE 驱动,请重新运行") + kAppTitle +
                                QStringLiteral("."),
                            QStringLiteral("提示"), Dialogs::Icon::Information);
      }
    } else {
      Dialogs::MessageBox(nullptr, QStringLiteral("ADO:") + m, QStringLiteral("异常错误"),
                          Dialogs::Icon::Error);
    }
    return false;
  }
}

// ---------------------------------------------------------------------------------------

TQuery::TQuery() : FQuery(ADOMain().ADOConn) {}

TQuery &TQuery::Exec(const QString &sql, const QVariantList &values) {
  FQuery.clear();
  FQuery = QSqlQuery(ADOMain().ADOConn);
  FQuery.setForwardOnly(true);
  bool ok;
  if (values.isEmpty()) {
    ok = FQuery.exec(sql);
  } else {
    ok = FQuery.prepare(sql);
    if (ok) {
      for (const QVariant &v : values) {
        // A null text is still a text: the program never stores NULL in a text column.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
          FQuery.addBindValue(QStringLiteral(""));
        else
          FQuery.addBindValue(v);
      }
      ok = FQuery.exec();
    }
  }
  if (!ok) throw EDatabaseError(FQuery.lastError().text().toStdString());
  FEof = !(FQuery.isSelect() && FQuery.next());
  FEmpty = FEof;
  return *this;
}

int TQuery::IndexOf(const QString &field) const {
  const QSqlRecord r = FQuery.record();
  for (int i = 0; i < r.count(); ++i)
    if (r.fieldName(i).compare(field, Qt::CaseInsensitive) == 0) return i;
  throw EDatabaseError(("field not found: " + field).toStdString());
}

QString TQuery::Str(const QString &field) const {
  const QVariant v = FQuery.value(IndexOf(field));
  return v.isNull() ? QString() : v.toString();
}

int TQuery::Int(const QString &field) const {
  const QVariant v = FQuery.value(IndexOf(field));
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n : 0;
}

bool TQuery::Bool(const QString &field) const { return Int(field) != 0; }

TTransaction::TTransaction() {
  if (!ADOMain().ADOConn.transaction())
    throw EDatabaseError(ADOMain().ADOConn.lastError().text().toStdString());
}

TTransaction::~TTransaction() {
  if (!FDone) ADOMain().ADOConn.rollback();
}

void TTransaction::Commit() {
  if (!ADOMain().ADOConn.commit())
    throw EDatabaseError(ADOMain().ADOConn.lastError().text().toStdString());
  FDone = true;
}

// ---------------------------------------------------------------------------------------

QString GetParameter(int code) {
  TQuery q;
  q.Exec(QStringLiteral("select ParaValue from _Parameter where NM=?"), {code});
  return q.Eof() ? QString() : q.Value(0).toString();
}

void SetParameter(int code, const QString &value) {
  TQuery q;
  q.Exec(QStringLiteral("update _Parameter set ParaValue=? where NM=?"), {value, code});
}

bool ParameterSwitch(int code) { return GetParameter(code) == QLatin1String("1"); }

TShutdownValue ParseShutdownValue(const QString &value) {
  const qsizetype comma = value.indexOf(QLatin1Char(','));
  if (comma < 0) return {};
  return {value.left(comma) == QLatin1String("1"), value.mid(comma + 1)};
}
