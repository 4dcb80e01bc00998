#pragma once
// The data module: the program's one database connection and its scratch query.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

// A database error that a handler does not catch: reaches the application's error box.
// A failed statement's message holds the driver's message and the statement's SQL text, never
// the values bound to it (they may be secrets).
class EDatabaseError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  explicit EDatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}
};
// The database driver (the Qt SQL plugin named by TADOMain::DriverName) is not available.
class EProviderMissing : public EDatabaseError {
public:
  using EDatabaseError::EDatabaseError;
};
// The file holds a newer schema than this program knows; it is left untouched.
class ENewerSchema : public EDatabaseError {
public:
  using EDatabaseError::EDatabaseError;
};

// The schema version this program reads and writes: PRAGMA user_version of Data.db. A file of
// an older version is upgraded when it is opened; a newer one is refused.
inline constexpr int kSchemaVersion = 5;

// How opening the database went. The data module shows nothing; the application turns a
// failure into its messages (ReportDataModuleResult in app/pApplication.h).
struct TDataModuleResult {
  enum TKind {
    Ok,
    ProviderMissing, // the database driver is not available: offer to register it
    Failed,          // any other error: Message is its text
    NewerSchema,     // the file holds a newer schema; Message says so, the file is untouched
  };
  TKind Kind = Ok;
  QString Message;
  explicit operator bool() const { return Kind == Ok; }
};

class TADOMain {
public:
  // Finds the program's folders (common/pAppFolders.h) for the running program's folder, or
  // for programDir when given, and sets AppPath, SharePath, DataPath and InstalledCopy. An
  // installed copy without a database gets one: importFrom's copy when given (the file itself
  // is never moved or changed), else one made from the shipped schema. Then opens the
  // database as Open does and reads ServerBase. importFrom is refused when the data folder
  // already has a database. Shows no message: a failure comes back as the result, and the
  // caller then ends the program.
  TDataModuleResult DataModuleCreate(const QString &programDir = {},
                                     const QString &importFrom = {});
  // Opens the given database file and brings its schema to kSchemaVersion: an older file is
  // backed up beside itself (see SchemaBackupPath) and upgraded in one transaction. Throws
  // EProviderMissing, ENewerSchema or EDatabaseError; the connection is then closed.
  void Open(const QString &dbPath);
  void Close();
  bool IsOpen() const;
  // Whether the open database takes writes now, tried once at start without waiting: a write
  // is made and rolled back. Empty when it does; else why not, in Chinese first (read-only,
  // locked by another program, disk full) with SQLite's own text after it. Reading goes on
  // either way, so the day plays; what is written later fails and is tried again. Never
  // inside a transaction of the connection (its own is rolled back).
  QString WriteProblem();

  QSqlDatabase ADOConn;
  // The file of the open database (empty when closed): what workers open a connection of
  // their own to.
  QString FilePath;
  QString ConnectionName = QStringLiteral("ADOConn");
  // The Qt SQL driver that stands in for the database provider; tests name a missing one.
  static QString DriverName;
};

// Makes the database file dbPath from the schema file (statements end with ';' at the end of
// a line, "--" starts a comment line): written under a temporary name beside it and renamed
// when complete. An existing file is never touched (true). False with the reason in *error.
bool CreateDatabase(const QString &schemaPath, const QString &dbPath, QString *error = nullptr);
// Copies the database file source to dbPath (never over an existing file; the source is left
// as it was): written under a temporary name beside it and renamed when complete. False with
// the reason in *error.
bool ImportDatabase(const QString &source, const QString &dbPath, QString *error = nullptr);

// Where the copy of dbPath is kept before its schema version `version` is upgraded: beside it,
// "Data.db" -> "Data.v1.bak.db"; when that name is taken, "Data.v1.bak-2.db", "-3", ...
QString SchemaBackupPath(const QString &dbPath, int version);

// The driver library that the repair command registers, relative to the program folder.
inline const QString kDriverLibrary = QStringLiteral("sqldrivers/libqsqlite.so");

// The data module of the process.
TADOMain &ADOMain();

// A query on the one connection. Exec throws EDatabaseError with the driver's message and the
// SQL text when a statement fails, so errors reach the caller's handler.
class TQuery {
public:
  TQuery();
  // The same on another connection (one this thread opened).
  explicit TQuery(const QSqlDatabase &db);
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
  // The same by the field's place in the result (Column: by its name, case ignored), for
  // reading many rows without looking the names up again.
  int Column(const QString &field) const { return IndexOf(field); }
  QString Str(int column) const;
  int Int(int column) const;
  bool Bool(int column) const { return Int(column) != 0; }
  QVariant Value(int index) const { return FQuery.value(index); }
  QVariant LastInsertId() const { return FQuery.lastInsertId(); }
  QSqlQuery &Raw() { return FQuery; }

private:
  int IndexOf(const QString &field) const;
  QSqlDatabase Db() const;
  std::optional<QSqlDatabase> FDb; // empty: the one connection of ADOMain()
  QSqlQuery FQuery;
  // The result's field names in lower case, read once per statement (on the first lookup).
  mutable QStringList FFields;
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

// The parameter store by bare code, under the typed settings of data/pSettings.h, through
// which the program reads and writes its settings. GetParameter of a missing row is the empty
// text; SetParameter writes the row, inserting it when it is missing.
QString GetParameter(int code);
void SetParameter(int code, const QString &value);
// How many times SetParameter wrote: the settings' known values are read again after it.
quint64 ParameterWrites();
// Switch value: "1" is on, anything else (also a missing row) off.
bool ParameterSwitch(int code);
// Shutdown schedule "switch,hh:nn:ss": split at the first comma.
struct TShutdownValue {
  bool On = false;
  QString Time;
};
TShutdownValue ParseShutdownValue(const QString &value);
