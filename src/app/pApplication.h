#pragma once
// Process start: single instance, data module, splash, message loop; and the one place where
// an error that escapes a handler is caught and shown.
#include <QApplication>

class TApplication : public QApplication {
  Q_OBJECT
public:
  TApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;
  // Shows the standard error box for an error no handler caught; the program carries on.
  static void ShowException(const QString &message);
};

struct TDataModuleResult;

// importFrom: --import's file, copied into an installed copy's empty data folder.
int RunSonavel(int argc, char **argv, const QString &importFrom = {});
// Shows the messages for a failed opening of the database and returns whether the start goes
// on (the result is Ok; nothing is shown then). The driver missing: the question whether to
// register it, on Yes the registration and its success message. A newer schema: its message.
// Any other failure: "ADO:" and the error text under "异常错误".
bool ReportDataModuleResult(const TDataModuleResult &result);
// Registers the program's built-in pictures (the library that holds them is static).
void InitSonavelResources();
