#include "editors/pEditorsData.h"

#include "common/pPublic.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace Editors {

QString DeleteQuestion(int count, const QString &name, const QString &oneSuffix) {
  if (count == 1) return QStringLiteral("是否要删除: ") + name + oneSuffix;
  return QStringLiteral("是否要删除选中的 ") + QString::number(count) + QStringLiteral(" 个项?");
}

QString ItemDurationText(const QString &stime, const QString &etime, int ntype, bool isetime) {
  if (ntype == 3 && isetime) return QStringLiteral("播报完停止");
  const QTime a = QTime::fromString(stime.trimmed(), QStringLiteral("hh:mm:ss"));
  const QTime b = QTime::fromString(etime.trimmed(), QStringLiteral("hh:mm:ss"));
  if (!a.isValid() || !b.isValid()) return QString();
  const QDate day(2014, 1, 1);
  return DurationText(QDateTime(day, a), QDateTime(day, b));
}

QString StoredTime(const QTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }

// ---- song lists ----

TSongEntry EntryOfFile(const QString &path) {
  const QFileInfo fi(path);
  const QString folder = IncludeTrailingPathDelimiter(QDir::toNativeSeparators(fi.path()));
  return {0, fi.fileName(), folder, folder + fi.fileName()};
}

QStringList AudioFilesOf(const QStringList &paths) {
  const QStringList masks = kAudioMasks.split(QLatin1Char(';'));
  auto isAudio = [&masks](const QString &name) {
    return std::any_of(masks.begin(), masks.end(),
                       [&name](const QString &m) { return MatchesMask(name, m); });
  };
  QStringList r;
  for (const QString &p : paths) {
    const QFileInfo fi(p);
    if (fi.isDir()) {
      const QString folder = IncludeTrailingPathDelimiter(fi.absoluteFilePath());
      for (const QString &name : GetFolderFiles(folder, QStringLiteral("*")))
        if (isAudio(name)) r << folder + name;
    } else if (fi.isFile() && isAudio(fi.fileName())) {
      r << fi.absoluteFilePath();
    }
  }
  return r;
}

// ---- no-play dates ----

QString DateText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

TVoiceTextEditor &VoiceTextEditorHook() {
  static TVoiceTextEditor hook;
  return hook;
}

} // namespace Editors
