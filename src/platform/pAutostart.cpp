/*
 * Writes, removes and verifies an XDG autostart desktop entry for the program. Set builds the
 * entry text with EscapeValue and ExecQuoted and replaces the file through QSaveFile. Check reads
 * the file back through ParseEntry and ExecArguments, which undo those two escapes, and compares
 * Type, Name, the single Exec argument and Path with what Set would have written. EntryPath reads
 * XDG_CONFIG_HOME on each call, so Set and Check agree on the file only while that variable stays
 * the same. The parsers report failures in Chinese with the line number, and Check adds the path
 * in front.
 */
#include "platform/pAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace Autostart {

namespace {
// Set writes this as Name and Check compares it exactly, so changing it makes every entry written
// earlier fail Check until Set runs again.
const QString kName = QStringLiteral("Marlune定时播音软件-Sonavel");

QString ConfigHome() {
  const QString env = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value is ignored: XDG_CONFIG_HOME=cfg gives $HOME/.config.
  if (!env.isEmpty() && QDir::isAbsolutePath(env)) return env;
  return QDir::homePath() + QStringLiteral("/.config");
}

// A control character that no escape of a string value can carry.
bool Unwritable(const QString &text) {
  // True at the first character below 0x20 other than tab, or at 0x7f (DEL); Set refuses a program
  // path that contains one.
  for (const QChar c : text)
    if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f) return true;
  return false;
}

// Stores the reason only when error is given and returns false, so each failure path is a single
// return.
bool Fail(QString *error, const QString &why) {
  if (error) *error = why;
  return false;
}
} // namespace

QString EntryPath() { return ConfigHome() + QStringLiteral("/autostart/sonavel.desktop"); }

// Only a blank at index 0 becomes \s, because ParseEntry strips blanks and tabs right after '=';
// later blanks stay as they are. A tab anywhere becomes \t, so a leading tab survives too.
// Example: " a\tb" is written as "\sa\tb". Semicolons pass through unchanged.
QString EscapeValue(const QString &text) {
  QString out;
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\\'))
      out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\t'))
      out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\n'))
      out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r'))
      out += QStringLiteral("\\r");
    else if (c == QLatin1Char(' ') && i == 0)
      out += QStringLiteral("\\s"); // blanks after "=" are not part of the value
    else
      out += c;
  }
  return out;
}

// Example: "/opt/a$b/p%d" becomes /opt/a\$b/p%%d after the loop and the % doubling. Quoting and
// EscapeValue then double the backslash, giving "/opt/a\\$b/p%%d" on disk.
QString ExecQuoted(const QString &program) {
  // Inside the double quotes of an Exec argument ", `, $ and \ take a backslash and a
  // literal % is written %%; the key's value is then escaped as any string value.
  QString arg;
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
        c == QLatin1Char('\\'))
      arg += QLatin1Char('\\');
    arg += c;
  }
  arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
  // The string-value escape comes last, so ParseEntry's unescape yields exactly the quoted Exec
  // text that ExecArguments then splits.
  return EscapeValue(QLatin1Char('"') + arg + QLatin1Char('"'));
}

// Walks the text line by line and keeps track of the current group. Keys in groups other than
// [Desktop Entry] are still checked for allowed characters but are not stored, and duplicates are
// caught only in that group. A failure can leave values partly filled.
bool ParseEntry(const QByteArray &text, QHash<QString, QString> *values, QString *error) {
  // Stateless: the whole text is decoded in one call, and hasError reports any invalid byte
  // sequence anywhere in it.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString all = utf8.decode(text);
  if (utf8.hasError()) return Fail(error, QStringLiteral("不是 UTF-8 文本"));
  values->clear();
  QString group;
  // A final newline yields an empty last line, which the blank-line test below skips.
  const QStringList lines = all.split(QLatin1Char('\n'));
  for (int n = 0; n < lines.size(); ++n) {
    const QString line = lines.at(n);
    const QString where = QStringLiteral("第 %1 行: ").arg(n + 1);
    // Only '#' in the first column starts a comment; a line of nothing but whitespace is skipped
    // as well.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      if (!line.endsWith(QLatin1Char(']')))
        return Fail(error, where + QStringLiteral("组名不完整"));
      // Drops the brackets: "[Desktop Entry]" gives "Desktop Entry".
      group = line.mid(1, line.size() - 2);
      // An empty values stands for "no key stored yet", so any header other than [Desktop Entry]
      // fails until that group has at least one key.
      if (values->isEmpty() && group != QLatin1String("Desktop Entry"))
        return Fail(error, where + QStringLiteral("第一组不是 [Desktop Entry]"));
      continue;
    }
    // Keys that appear before any group header fail.
    if (group.isEmpty()) return Fail(error, where + QStringLiteral("键不在组内"));
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return Fail(error, where + QStringLiteral("不是 键=值"));
    // The key is trimmed, so "Exec = x" gives the key "Exec"; leading blanks of the value are
    // stripped separately below.
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty()) return Fail(error, where + QStringLiteral("键为空"));
    // Allowed in keys: ASCII letters and digits plus - [ ] _ @ and . ; the brackets admit
    // localised keys such as Name[zh_CN].
    for (const QChar c : key)
      if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') &&
          c != QLatin1Char('[') && c != QLatin1Char(']') && c != QLatin1Char('_') &&
          c != QLatin1Char('@') && c != QLatin1Char('.'))
        return Fail(error, where + QStringLiteral("键 %1 含不允许的字符").arg(key));
    if (group != QLatin1String("Desktop Entry")) continue;
    // Keys are compared after trimming, so "Name" and "Name " count as the same key twice.
    if (values->contains(key)) return Fail(error, where + QStringLiteral("键 %1 重复").arg(key));
    // Blanks after "=" are not part of the value; the rest is unescaped.
    QString raw = line.mid(eq + 1);
    while (raw.startsWith(QLatin1Char(' ')) || raw.startsWith(QLatin1Char('\t')))
      raw.remove(0, 1);
    QString value;
    for (qsizetype i = 0; i < raw.size(); ++i) {
      const QChar c = raw.at(i);
      // Raw control characters are refused, tab included, so a tab inside a value must arrive as
      // \t. Leading blanks and tabs were already removed.
      if (c.unicode() < 0x20 || c.unicode() == 0x7f)
        return Fail(error, where + QStringLiteral("值含控制字符"));
      if (c != QLatin1Char('\\')) {
        value += c;
        continue;
      }
      // A backslash as the last character is an error, not a literal.
      if (++i >= raw.size()) return Fail(error, where + QStringLiteral("值以反斜杠结束"));
      // Maps back exactly what EscapeValue writes (\s \n \t \r \\). So a value written by
      // EscapeValue from text without other control characters or DEL reads back unchanged.
      switch (raw.at(i).unicode()) {
      case 's':
        value += QLatin1Char(' ');
        break;
      case 'n':
        value += QLatin1Char('\n');
        break;
      case 't':
        value += QLatin1Char('\t');
        break;
      case 'r':
        value += QLatin1Char('\r');
        break;
      case '\\':
        value += QLatin1Char('\\');
        break;
      case ';': // kept for lists, which split at the unescaped ones
        value += QStringLiteral("\\;");
        break;
      default:
        return Fail(error, where + QStringLiteral("未知的转义 \\%1").arg(raw.at(i)));
      }
    }
    values->insert(key, value);
  }
  // group stays empty only when no header was seen at all, for example in an empty or comment-only
  // file.
  if (group.isEmpty()) return Fail(error, QStringLiteral("没有 [Desktop Entry] 组"));
  return true;
}

bool ExecArguments(const QString &exec, QStringList *args, QString *error) {
  // Space is handled before this lookup; tab and line feed are listed here, so an unquoted one
  // fails.
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  args->clear();
  QString arg;
  bool inArg = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    if (c == QLatin1Char(' ')) {
      if (inArg) *args << arg;
      arg.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == QLatin1Char('%')) {
      // "%%" is one literal %; any other %, such as %f, starts a field code and is refused.
      if (i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
        arg += QLatin1Char('%');
        ++i;
        continue;
      }
      return Fail(error, QStringLiteral("Exec 含字段代码"));
    }
    if (c != QLatin1Char('"')) {
      if (reserved.contains(c)) return Fail(error, QStringLiteral("Exec 中的 %1 未加引号").arg(c));
      arg += c;
      continue;
    }
    // A quoted part: up to the next unescaped quote.
    for (++i;; ++i) {
      if (i >= exec.size()) return Fail(error, QStringLiteral("Exec 的引号未闭合"));
      const QChar q = exec.at(i);
      if (q == QLatin1Char('"')) break;
      if (q == QLatin1Char('\\')) {
        if (i + 1 >= exec.size() || !QStringLiteral("\"`$\\").contains(exec.at(i + 1)))
          return Fail(error, QStringLiteral("Exec 的引号内有未知的转义"));
        arg += exec.at(++i);
        continue;
      }
      if (q == QLatin1Char('`') || q == QLatin1Char('$'))
        return Fail(error, QStringLiteral("Exec 的引号内 %1 未转义").arg(q));
      if (q == QLatin1Char('%')) {
        if (i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
          arg += QLatin1Char('%');
          ++i;
          continue;
        }
        return Fail(error, QStringLiteral("Exec 含字段代码"));
      }
      arg += q;
    }
  }
  // Adds the last argument. A quoted "" also sets inArg, so it counts as one empty argument.
  if (inArg) *args << arg;
  return true;
}

// Turning the entry off deletes the file, and a file that is already missing counts as success.
// Turning it on first refuses an empty path, a relative path or a path with control characters,
// all before touching the disk. It then creates the autostart folder and writes through QSaveFile,
// so an existing entry is replaced only if commit succeeds.
bool Set(bool on, const QString &program, QString *error) {
  const QString path = EntryPath();
  if (!on) {
    QFile file(path);
    if (!file.exists() || file.remove()) return true;
    if (error) *error = QStringLiteral("无法删除自动启动项 %1: %2").arg(path, file.errorString());
    return false;
  }
  if (program.isEmpty() || Unwritable(program) || !QFileInfo(program).isAbsolute()) {
    if (error) *error = QStringLiteral("程序路径无效: %1").arg(program);
    return false;
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    if (error) *error = QStringLiteral("无法创建目录 %1").arg(QFileInfo(path).absolutePath());
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("无法写入自动启动项 %1: %2").arg(path, file.errorString());
    return false;
  }
  // Path is the program's folder, and Check later requires it to equal
  // QFileInfo(program).absolutePath() exactly.
  const QString text = QStringLiteral("[Desktop Entry]\n"
                                      "Type=Application\n"
                                      "Name=%1\n"
                                      "Exec=%2\n"
                                      "Path=%3\n"
                                      "Terminal=false\n"
                                      "X-GNOME-Autostart-enabled=true\n")
                           .arg(EscapeValue(kName), ExecQuoted(program),
                                EscapeValue(QFileInfo(program).absolutePath()));
  // The result of write is not checked here; QSaveFile reports write errors through commit, and a
  // failed commit leaves the old file in place.
  file.write(text.toUtf8());
  if (!file.commit()) {
    if (error) *error = QStringLiteral("无法写入自动启动项 %1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

// Checks existence only; Check is the one that validates the content.
bool IsSet() { return QFile::exists(EntryPath()); }

// Stops at the first mismatch, in this order: unreadable file, parse error, Exec syntax, Type,
// Name, Exec not being exactly the single argument program, then Path. Extra keys are allowed.
// Each reason is prefixed with the entry's path.
bool Check(const QString &program, QString *error) {
  const QString path = EntryPath();
  const auto bad = [&](const QString &why) {
    return Fail(error, QStringLiteral("自动启动项 %1 无法使用: %2").arg(path, why));
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return bad(file.errorString());
  QHash<QString, QString> values;
  QString why;
  if (!ParseEntry(file.readAll(), &values, &why)) return bad(why);
  QStringList args;
  // A missing Exec key reads as empty and parses to no arguments, so it fails the program
  // comparison below.
  if (!ExecArguments(values.value(QStringLiteral("Exec")), &args, &why)) return bad(why);
  if (values.value(QStringLiteral("Type")) != QLatin1String("Application"))
    return bad(QStringLiteral("Type 不是 Application"));
  if (values.value(QStringLiteral("Name")) != kName) return bad(QStringLiteral("Name 不对"));
  if (args != QStringList{program}) return bad(QStringLiteral("Exec 不是本程序"));
  if (values.value(QStringLiteral("Path")) != QFileInfo(program).absolutePath())
    return bad(QStringLiteral("Path 不是程序所在的文件夹"));
  return true;
}

} // namespace Autostart
