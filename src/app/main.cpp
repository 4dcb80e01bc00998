/*
 * Entry point: it parses the command line, answers --help and --version with only a core
 * application, exits with code 2 on a bad option or on --join without --headless, and otherwise
 * hands control to the headless run or the window run.
 */
#include "app/pApplication.h"
#include "app/pHeadless.h"
#include "common/pVersion.h"

#include <QCoreApplication>
#include <cstdio>

namespace {
// Writes the text as UTF-8 bytes, with no newline added.
void Print(FILE *to, const QString &text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}
} // namespace

int main(int argc, char **argv) {
  const TCommandLine line = ParseCommandLine(argc, argv);
  if (!line.Error.isEmpty()) {
    Print(stderr,
          QStringLiteral("未知选项: ") + line.Error + QStringLiteral("\n\n") + CommandLineHelp());
    return 2;
  }
  if (line.Help || line.Version) {
    // No window and no display for these.
    QCoreApplication app(argc, argv);
    Print(stdout, line.Help ? CommandLineHelp()
                            : QStringLiteral("Sonavel ") + GetVersionText() + QLatin1Char('\n'));
    return 0;
  }
  if (!line.Join.isEmpty() && !line.Headless) {
    Print(stderr, QStringLiteral("--join 须与 --headless 一起使用\n"));
    return 2;
  }
  return line.Headless ? RunHeadless(argc, argv, line.Import, line.Join)
                       : RunSonavel(argc, argv, line.Import);
}
