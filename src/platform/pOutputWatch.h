#pragma once
// The sound server and its output device, watched by the server's own events: the moment the
// server goes away (or its default output device does), Lost says so; the moment it is back,
// Back, and the held output stream (pHeldOutput) is opened again at once. It speaks the sound
// server's native protocol on the window thread's GLib main loop (Qt's event loop on Linux), so its
// reports arrive as ordinary events. Only a server seen once counts: a machine whose sound does not
// go through such a server reports nothing, and its players report their own failures.
#include <QObject>
#include <QString>
#include <memory>

class QTimer;

class TOutputWatch : public QObject {
  Q_OBJECT
public:
  // How often the watch tries to reach the server again while it is gone.
  static constexpr int kRetryMs = 500;

  explicit TOutputWatch(QObject *parent = nullptr);
  ~TOutputWatch() override;

  // Starts watching (once; the players' sink from SONAVEL_AUDIOSINK must be the server's, or
  // unset). False when there is nothing to watch here.
  bool Start();
  // The server and an output device were there at the last report.
  bool Available() const { return FAvailable; }

signals:
  // The server or its output device went away; reason in the server library's words.
  void Lost(const QString &reason);
  // It is back.
  void Back();

private:
  struct TPulse;
  void Connect();
  void Connected();
  void Gone(const QString &reason);
  void CheckSink();
  void SinkFound(bool found);

  std::unique_ptr<TPulse> FPulse;
  QTimer *FRetry = nullptr;
  bool FSeen = false;      // the server was reached once
  bool FAvailable = false; // it is there now, with an output device
  bool FReported = false;  // a loss was reported and no return yet
};
