#pragma once
// The headless face of the station: `Sonavel --headless` runs the day without any window and
// without a display (over ssh, as a service). What the window would show is written as log
// lines on standard error; SIGTERM and SIGINT end it cleanly (speech stopped, the as-run log
// written, pipelines freed, exit code 0).
#include <QObject>
#include <QString>
#include <functional>

class TStation;

// Writes the station's state as it changes, one line each ("yyyy-MM-dd hh:mm:ss text").
class THeadlessLog : public QObject {
  Q_OBJECT
public:
  using TSink = std::function<void(const QString &line)>;
  // sink: where the lines go (standard error when empty).
  explicit THeadlessLog(TStation &station, TSink sink = {}, QObject *parent = nullptr);
  void Line(const QString &text);

private:
  TStation &FStation;
  TSink FSink;
  QString FLastStatus, FLastCaption;
};

// The program's command line: --headless, --help, --version, --import PATH.
struct TCommandLine {
  bool Headless = false;
  bool Help = false;
  bool Version = false;
  QString Import; // a portable copy's database to copy in on the first start
  QString Join;   // --join: the central management settings to store before the start
  QString Error;  // an option that is not known, or --import without its file
};
TCommandLine ParseCommandLine(int argc, char **argv);
QString CommandLineHelp();

// The lock that keeps one copy of the program on one database (window or headless alike):
// the database of the program in programDir (common/pAppFolders.h).
QString InstanceLockName(const QString &programDir);

// importFrom: --import's file, copied into an installed copy's empty data folder.
int RunHeadless(int argc, char **argv, const QString &importFrom = {}, const QString &join = {});
