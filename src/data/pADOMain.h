#pragma once
// The data module: the program's one database connection and its scratch query.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>

// A database error that a handler does not catch: reaches the application's error box.
class EDatabaseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  explicit EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class TADOMain {
public:
  // Opens AppPath + "Data/Data.db" (sets AppPath first, to the running program's folder or to
  // programDir when given). On failure shows the messages of the open-failure flow and returns
  // false; the caller then ends the program.
  bool DataModuleCreate(const QString &programDir = {});
  // Opens the given database file without any message; throws EDatabaseError on failure.
  // Used by DataModuleCreate and by tests.
  void Open(const QString &dbPath);
  void Close();
  bool IsOpen() const;

  QSqlDatabase ADOConn;
  QString ConnectionName = QStringLiteral("ADOConn");
  // The Qt SQL driver that stands in for the database provider; tests name a missing one.
  static QString DriverName;
};

// The driver library that the repair command registers, relative to the program folder.
inline const QString kDriverLibrary = QStringLiteral("sqldrivers/libqsqlite.so");
// Parameter code of ServerBase, the maker's web server address (empty: none).
inline constexpr int kServerBaseCode = 200;

// The data module of the process.
TADOMain &ADOMain();

// A query on the one connection. exec() and the prepare/bind forms throw EDatabaseError
// with the driver's message when a statement fails, so errors reach the caller's handler.
class TQuery {
public:
  TQuery();
  // Runs sql with the values bound in order to its "?" placeholders. A select is left on
  // its first row: read it, then Next() until Eof(), as in
  //   for (q.Exec(sql, {id}); !q.Eof(); q.Next()) ...
  TQuery &Exec(const QString &sql, const QVariantList &values = {});
  void Next() { FEof = !FQuery.next(); }
  bool Eof() const { return FEof; }
  bool IsEmpty() const { return FEmpty; }
  // Field by name (case ignored); a missing or NULL value reads as empty text / 0 / false.
  QString Str(const QString &field) const;
  int Int(const QString &field) const;
  bool Bool(const QString &field) const;
  QVariant Value(int index) const { return FQuery.value(index); }
  QVariant LastInsertId() const { return FQuery.lastInsertId(); }
  QSqlQuery &Raw() { return FQuery; }

private:
  int IndexOf(const QString &field) const;
  QSqlQuery FQuery;
  bool FEmpty = true;
  bool FEof = true;
};

// A transaction on the one connection that rolls back unless committed.
class TTransaction {
public:
  TTransaction();
  ~TTransaction();
  void Commit();
  TTransaction(const TTransaction &) = delete;
  TTransaction &operator=(const TTransaction &) = delete;

private:
  bool FDone = false;
};

// The parameter store.
QString GetParameter(int code);
void SetParameter(int code, const QString &value);
// Switch value: "1" is on, anything else (also a missing row) off.
bool ParameterSwitch(int code);
// Shutdown schedule "switch,hh:nn:ss": split at the first comma.
struct TShutdownValue {
  bool On = false;
  QString Time;
};
TShutdownValue ParseShutdownValue(const QString &value);
