/*
 * Builds and reads the manifest of a bundle. ManifestBody turns a TManifest into the JSON body
 * that is then signed. ParseManifest does the reverse for a body whose signature was already
 * checked: it checks the sequence, the times and the base URL, runs every file name through
 * SafeRelativeName, refuses duplicates, and uses CheckRows to make sure every table is one of
 * Tables() and every non-empty file column that FileColumns picks out names a listed file.
 * ContentName gives a file's stored name from its hash and its extension.
 */
#include "mqtt/pBundle.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUrl>

namespace Bundle {
namespace {
// True only for exactly 64 lower-case hex digits; an upper-case SHA-256 fails.
bool IsHex64(const QByteArray &text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Every file named by the rows must be listed, every name safe.
bool CheckRows(const QJsonObject &tables, const QSet<QString> &names, QString *error) {
  for (auto t = tables.begin(); t != tables.end(); ++t) {
    // A table outside Tables() fails the whole manifest; it is not skipped.
    if (!Tables().contains(t.key())) {
      *error = QStringLiteral("清单含有未知的数据表 %1").arg(t.key());
      return false;
    }
    if (!t.value().isArray()) {
      *error = QStringLiteral("清单的数据表 %1 格式错误").arg(t.key());
      return false;
    }
    for (const QJsonValue &row : t.value().toArray()) {
      if (!row.isObject()) {
        *error = QStringLiteral("清单的数据表 %1 格式错误").arg(t.key());
        return false;
      }
      const QJsonObject r = row.toObject();
      // The file columns can depend on the row itself (the _List type), so they are looked up row
      // by row. An empty value names no file and passes.
      for (const QString &column : FileColumns(t.key(), r)) {
        const QString v = r.value(column).toString();
        if (!v.isEmpty() && !names.contains(v)) {
          *error = QStringLiteral("清单的数据表 %1 引用了未列出的文件 %2").arg(t.key(), v);
          return false;
        }
      }
    }
  }
  return true;
}
} // namespace

const QStringList &Tables() {
  static const QStringList tables = {
      QStringLiteral("_Group"),      QStringLiteral("_List"),         QStringLiteral("_ListVoice"),
      QStringLiteral("_MList"),      QStringLiteral("_MList_detail"), QStringLiteral("_PlanWeeks"),
      QStringLiteral("_PlanMonths"), QStringLiteral("_PlanSpecial")};
  return tables;
}

QStringList FileColumns(const QString &table, const QJsonObject &row) {
  if (table == QLatin1String("_List")) {
    // A missing or non-numeric ntype reads as -1 and so has no file column. For example, ntype 3
    // gives {"value"} and ntype 1 gives none.
    const int type = row.value(QStringLiteral("ntype")).toInt(-1);
    return type == 0 || type == 3 ? QStringList{QStringLiteral("value")} : QStringList();
  }
  if (table == QLatin1String("_ListVoice")) return {QStringLiteral("BGSound")};
  if (table == QLatin1String("_MList_detail")) return {QStringLiteral("filefullname")};
  return {};
}

QJsonObject ManifestBody(const TManifest &m) {
  QJsonArray files;
  for (const TFile &f : m.Files)
    files.append(QJsonObject{{QStringLiteral("name"), f.Name},
                             {QStringLiteral("size"), f.Size},
                             {QStringLiteral("sha256"), QString::fromLatin1(f.Sha256)}});
  // These keys are the ones ParseManifest reads back. The hash is carried as Latin-1 text because
  // it is hex.
  return {{QStringLiteral("kind"), QStringLiteral("bundle")},
          {QStringLiteral("group"), m.Group},
          {QStringLiteral("seq"), m.Seq},
          {QStringLiteral("time"), m.TimeMs},
          {QStringLiteral("start"), m.StartMs},
          {QStringLiteral("baseUrl"), m.BaseUrl},
          {QStringLiteral("tables"), m.Tables},
          {QStringLiteral("files"), files}};
}

bool ParseManifest(const QJsonObject &body, TManifest *m, QString *error) {
  // fail stores the reason and returns false, so each check below is a single return.
  const auto fail = [error](const QString &why) {
    *error = why;
    return false;
  };
  if (body.value(QStringLiteral("kind")).toString() != QLatin1String("bundle"))
    return fail(QStringLiteral("不是节目包清单"));
  TManifest out;
  out.Group = body.value(QStringLiteral("group")).toString();
  // A missing field reads as -1 and fails the check below. start may be 0 (apply at once) but may
  // not be missing.
  out.Seq = body.value(QStringLiteral("seq")).toInteger(-1);
  out.TimeMs = body.value(QStringLiteral("time")).toInteger(-1);
  out.StartMs = body.value(QStringLiteral("start")).toInteger(-1);
  out.BaseUrl = body.value(QStringLiteral("baseUrl")).toString();
  if (out.Seq <= 0 || out.TimeMs <= 0 || out.StartMs < 0)
    return fail(QStringLiteral("清单缺少序号、时间或开始时间"));
  const QUrl base(out.BaseUrl, QUrl::StrictMode);
  if (!base.isValid() || base.host().isEmpty() ||
      (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")) ||
      !out.BaseUrl.endsWith(QLatin1Char('/')))
    return fail(QStringLiteral("清单的文件地址无效: %1").arg(out.BaseUrl));
  if (!body.value(QStringLiteral("files")).isArray() ||
      !body.value(QStringLiteral("tables")).isObject())
    return fail(QStringLiteral("清单缺少文件或数据表"));
  QSet<QString> names;
  for (const QJsonValue &v : body.value(QStringLiteral("files")).toArray()) {
    // An entry that is not an object reads as an empty object and then fails on its empty name.
    const QJsonObject o = v.toObject();
    TFile f;
    f.Name = SafeRelativeName(o.value(QStringLiteral("name")).toString());
    f.Size = o.value(QStringLiteral("size")).toInteger(-1);
    f.Sha256 = o.value(QStringLiteral("sha256")).toString().toLatin1();
    // SafeRelativeName returned empty, so the message quotes the raw name as sent.
    if (f.Name.isEmpty())
      return fail(
          QStringLiteral("清单的文件名不安全: %1").arg(o.value(QStringLiteral("name")).toString()));
    if (f.Size < 0 || !IsHex64(f.Sha256))
      return fail(QStringLiteral("清单的文件 %1 缺少大小或校验值").arg(f.Name));
    // Duplicates are detected on the checked name.
    if (names.contains(f.Name)) return fail(QStringLiteral("清单的文件 %1 重复").arg(f.Name));
    names.insert(f.Name);
    out.Files.append(f);
  }
  out.Tables = body.value(QStringLiteral("tables")).toObject();
  // CheckRows writes its own reason into error. *m is replaced only after every check passes, so
  // on any failure the caller's manifest is left as it was.
  if (!CheckRows(out.Tables, names, error)) return false;
  *m = out;
  return true;
}

QString SafeRelativeName(const QString &name) {
  if (name.isEmpty() || name.size() > 200) return {};
  // A leading or doubled '/' yields an empty part and is refused. A backslash is not an allowed
  // character. For example, "a/../b" gives empty and "audio/x.mp3" is kept. The check below is
  // limited to ASCII because isLetterOrNumber alone would also accept non-ASCII letters.
  for (const QString &part : name.split(QLatin1Char('/'))) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) return {};
    for (const QChar c : part)
      if (!((c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('.') ||
            c == QLatin1Char('-') || c == QLatin1Char('_')))
        return {};
  }
  return name;
}

QString ContentName(const QByteArray &sha256Hex, const QString &originalPath) {
  // QFileInfo takes the part after the last dot, so "Song.MP3" gives "<hex>.mp3" and "a.tar.gz"
  // keeps only "gz". A path with no dot, or a suffix longer than 8 characters or containing other
  // characters, gives the bare hash.
  const QString suffix = QFileInfo(originalPath).suffix().toLower();
  bool plain = !suffix.isEmpty() && suffix.size() <= 8;
  for (const QChar c : suffix)
    plain = plain && c.unicode() < 128 && c.isLetterOrNumber();
  return QString::fromLatin1(sha256Hex) + (plain ? QLatin1Char('.') + suffix : QString());
}
} // namespace Bundle
