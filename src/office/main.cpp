// SonavelOffice: the office of central management (README: "Many sites").
#include "office/pOffice.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  QStringList args = app.arguments();
  // Drops the program's own name, so args holds only what the user typed.
  args.removeFirst();
  if (args.value(0) == QLatin1String("--help") || args.value(0) == QLatin1String("-h")) {
    out << OfficeUsage();
    return 0;
  }
  TOfficeOptions options;
  QString error;
  if (!ParseOfficeArgs(args, &options, &error)) {
    err << error << '\n' << OfficeUsage();
    // Bad arguments exit with 2 after printing the reason and the usage.
    return 2;
  }
  TOfficeJob job(options, out, err);
  // The value Finished carries becomes the process's exit code.
  QObject::connect(&job, &TOfficeJob::Finished, &app, &QCoreApplication::exit);
  // Start is queued so it runs inside app.exec(), where an exit() from Finished takes effect.
  QMetaObject::invokeMethod(&job, &TOfficeJob::Start, Qt::QueuedConnection);
  return app.exec();
}
