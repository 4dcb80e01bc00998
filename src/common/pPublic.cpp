/*
 * Holds the program-wide values the header declares, plus helpers that share no state except a
 * random generator seeded once per process. GetFolderFiles builds on IncludeTrailingPathDelimiter
 * and MatchesMask.
 */
#include "common/pPublic.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariant>
#include <random>

QString AppTitle;
QString AppVersion;
QString AppPath;
QString SharePath;
QString DataPath;
bool InstalledCopy = false;
QString TipsFileName;
QString ServerBase;
TDateTimeSettings DateTimeSettings;

// Empty fields are kept, so the list always has one entry more than the delimiters: "a,,b" gives
// ["a","","b"] and "" gives [""].
QStringList SplitText(const QString &text, QChar delimiter) {
  QStringList list;
  QString rest = text;
  qsizetype at;
  while ((at = rest.indexOf(delimiter)) >= 0) {
    list << rest.left(at);
    rest.remove(0, at + 1);
  }
  list << rest;
  return list;
}

// The order of a and b doesn't matter, and milliseconds are dropped. For example, 3,725,400 ms
// gives h=1, m=62, s=3725, so "1小时2分钟5秒". Zero parts are left out, and a span under one second
// gives an empty text.
QString DurationText(const QDateTime &a, const QDateTime &b) {
  const qint64 span = std::llabs(a.msecsTo(b));
  const qint64 h = span / 3600000, m = span / 60000, s = span / 1000;
  QString r;
  if (h != 0) r += QString::number(h) + QStringLiteral("小时");
  if (m != h * 60) r += QString::number(m - h * 60) + QStringLiteral("分钟");
  if (s != m * 60) r += QString::number(s - m * 60) + QStringLiteral("秒");
  return r;
}

quint32 RowColor(int index) {
  static const quint32 colors[6] = {0xFFF0FFF0, 0xFFFFFFF0, 0xFFFFF0F0,
                                    0xFFF0FFFF, 0xFFF0F0FF, 0xFFFFF0FF};
  return colors[std::abs(index) % 6];
}

int WeekDayNumber(int sundayFirst) { return sundayFirst == 1 ? 7 : sundayFirst - 1; }

// Qt numbers Monday 1 to Sunday 7; %7+1 turns Sunday into 1 and Monday into 2.
int SundayFirstWeekday(const QDate &date) { return date.dayOfWeek() % 7 + 1; }

QString WeekDayName(const QDate &date) {
  static const char16_t *names[7] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                     u"星期五", u"星期六", u"星期天"};
  const int n = WeekDayNumber(SundayFirstWeekday(date));
  return QString::fromUtf16(names[n - 1]);
}

bool MatchesMask(const QString &name, const QString &mask) {
  const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                  mask, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(name);
  // The whole name must match, not a part of it: "*.mp3" matches "A.MP3", but on "a.mp3.bak" the
  // match ends early and fails.
  return m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size();
}

QString IncludeTrailingPathDelimiter(const QString &path) {
  return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QStringList GetFolderFiles(const QString &folder, const QString &mask) {
  QStringList names;
  const QString dir = IncludeTrailingPathDelimiter(folder.trimmed());
  // A path that is not a folder gives an empty list. Spaces around the folder path are trimmed
  // first.
  if (!QFileInfo(dir).isDir()) return names;
  // Unsorted: the order the file system lists the folder.
  QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    const QFileInfo fi = it.fileInfo();
    // Only bare names are returned, not paths. Hidden files are skipped.
    if (fi.isFile() && !fi.isHidden() && MatchesMask(fi.fileName(), mask)) names << fi.fileName();
  }
  return names;
}

// Both bounds are inclusive and may come in either order: RandomBetween(5, 2) gives 2 to 5.
int RandomBetween(int a, int b) {
  static std::mt19937 gen{std::random_device{}()};
  const int lo = std::min(a, b), hi = std::max(a, b);
  return std::uniform_int_distribution<int>(lo, hi)(gen);
}

int Tag(const QObject *o) { return o ? o->property("Tag").toInt() : 0; }

void SetTag(QObject *o, int tag) {
  if (o) o->setProperty("Tag", tag);
}

QString ItemTypeText(int itemType) {
  switch (itemType) {
  case 0:
    return QStringLiteral("单曲");
  case 1:
    return QStringLiteral("歌曲列表");
  case 2:
    return QStringLiteral("文件夹");
  case 3:
    return QStringLiteral("语音播报");
  default:
    return QString();
  }
}

// Type 0 loops only for mode 1. For types 1 and 2, any mode other than 1, 2 or 3, including 0,
// reads as random play. playCount is inserted as given.
QString PlayModeText(int itemType, int playMode, const QString &playCount) {
  switch (itemType) {
  case 0:
    return playMode == 1 ? QStringLiteral("单曲循环") : QStringLiteral("单曲播放");
  case 1:
  case 2:
    switch (playMode) {
    case 1:
      return QStringLiteral("顺序播放");
    case 2:
      return QStringLiteral("顺序循环");
    case 3:
      return QStringLiteral("随机单曲");
    default:
      return QStringLiteral("随机播放");
    }
  case 3:
    return QStringLiteral("播报") + playCount + QStringLiteral("次");
  default:
    return QString();
  }
}
