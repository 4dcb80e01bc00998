#pragma once
// SIGTERM and SIGINT (a service manager stopping the program, the session ending, Ctrl+C)
// end the event loop like a normal quit, so that what runs after the loop (the station's
// stop, which records the item in progress as ended by the exit) still runs. The signal
// reaches the loop through a socket pair; nothing else is done in the handler. One at a
// time; the default handling is back when it is destroyed.
#include <QObject>

class QSocketNotifier;

class TQuitOnSignal : public QObject {
  Q_OBJECT
public:
  explicit TQuitOnSignal(QObject *parent = nullptr);
  ~TQuitOnSignal() override;
  // False when the socket pair could not be made (the signals then keep their default).
  bool Installed() const { return FNotifier != nullptr; }

signals:
  // Emitted on the event loop's thread before the loop is asked to quit.
  void Received();

private:
  QSocketNotifier *FNotifier = nullptr;
};
