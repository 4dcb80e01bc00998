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

int RunSonavel(int argc, char **argv);
// Registers the program's built-in pictures (the library that holds them is static).
void InitSonavelResources();
