// The password's cost at libsodium's interactive limits (argon2id): making the hash that is
// stored (crypto_pwhash_str) and checking a typed password against it
// (crypto_pwhash_str_verify), a right and a wrong one.
//   bench_password_check [rounds]
#include "benchsupport.h"
#include "services/pPassword.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
template <class F> void Report(const char *name, int rounds, F f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("  %-26s median %7.1f ms  min %7.1f ms  max %7.1f ms\n", name, ms[ms.size() / 2],
              ms.front(), ms.back());
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const QString password = QStringLiteral("门'\"密码Пароль") + QString(50, QChar(0x5BC6));
  const QString hash = HashPassword(password);
  std::printf("Password at the interactive limits (%d rounds)\n", rounds);
  Report("hash (setting)", rounds, [&] { HashPassword(password); });
  bool ok = true;
  Report("verify, right password", rounds, [&] { ok &= PasswordMatches(hash, password); });
  Report("verify, wrong password", rounds,
         [&] { ok &= !PasswordMatches(hash, password + QLatin1Char('x')); });
  return ok ? 0 : 1;
}
