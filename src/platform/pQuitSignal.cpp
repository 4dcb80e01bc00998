#include "platform/pQuitSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int GFds[2] = {-1, -1};
void OnSignal(int) {
  const char c = 1;
  (void)!::write(GFds[0], &c, 1);
}
void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
} // namespace

TQuitOnSignal::TQuitOnSignal(QObject *parent) : QObject(parent) {
  if (GFds[0] >= 0) return; // another one is installed
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, GFds) != 0) {
    GFds[0] = GFds[1] = -1;
    return;
  }
  FNotifier = new QSocketNotifier(GFds[1], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] {
    char c[16];
    while (::read(GFds[1], c, sizeof c) > 0) {
    }
    emit Received();
    // Every running loop ends, a dialog's own as well. (Not quit(): with a GUI it first asks
    // every window to close, and the main window's close asks for the password.)
    QCoreApplication::exit(0);
  });
  SetHandler(&OnSignal);
}

TQuitOnSignal::~TQuitOnSignal() {
  if (!FNotifier) return;
  SetHandler(SIG_DFL);
  delete FNotifier;
  ::close(GFds[0]);
  ::close(GFds[1]);
  GFds[0] = GFds[1] = -1;
}
