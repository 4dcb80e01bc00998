#pragma once
// Powering the computer off: asked of systemd-logind on the system bus (PowerOff, not
// interactive, so that logind answers at once instead of asking for a password). The
// request is asynchronous: Finished follows with logind's answer.
#include <QObject>
#include <QString>

class TPowerOff : public QObject {
  Q_OBJECT
public:
  explicit TPowerOff(QObject *parent = nullptr);
  // Sends one request; ignored while one is unanswered.
  void Request();
  bool Pending() const { return FPending; }

signals:
  // ok: logind took the request (the system is going down). Otherwise error names why not
  // (no right, an inhibitor, no logind on the bus, no system bus).
  void Finished(bool ok, const QString &error);

private:
  bool FPending = false;
};
