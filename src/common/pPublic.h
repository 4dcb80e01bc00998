#pragma once
// Program-wide values and the small helpers every subsystem calls (Qt Core only).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QObject;

// Date and time formats the program uses to parse item times.
struct TDateTimeSettings {
  QString ShortDateFormat = QStringLiteral("yyyy-MM-dd");
  QChar DateSeparator = QLatin1Char('-');
  QChar TimeSeparator = QLatin1Char(':');
  QString LongTimeFormat = QStringLiteral("hh:mm:ss.zzz");
};

extern QString AppTitle;     // "Marlune定时播音软件-Sonavel"
extern QString AppVersion;   // "6.0.0.1"
extern QString AppPath;      // folder of the running program, ending in "/"
extern QString SharePath;    // folder of the shipped files (sound.wav, none.bmp), ending in "/"
extern QString DataPath;     // folder of the database (Data.db), ending in "/"
extern bool InstalledCopy;   // installed by a package: data in $XDG_DATA_HOME/sonavel
extern QString TipsFileName; // "QZTIPS.txt" beside the program, or in DataPath when installed
extern QString ServerBase;   // base address of the maker's web server; empty: none
extern TDateTimeSettings DateTimeSettings;

inline const QString kAppTitle = QStringLiteral("Marlune定时播音软件-Sonavel");
// The audio file masks of items, song lists and file dialogs.
inline const QString kAudioMasks = QStringLiteral(
    "*.mp3;*.wma;*.wav;*.mid;*.mpg;*.wmv;*.dat;*.avi;*.asf*;*.mp4;*.ogg;*.oga;*.opus;"
    "*.flac;*.m4a;*.aac");

// Item type text of an ntype code ("单曲", "歌曲列表", "文件夹", "语音播报"); empty for others.
QString ItemTypeText(int itemType);
// Play mode text of an item; a type-3 item reads "播报" + playCount + "次". A mode not in the
// table reads as the type's first mode.
QString PlayModeText(int itemType, int playMode, const QString &playCount = QString());
QStringList SplitText(const QString &text, QChar delimiter);
QString DurationText(const QDateTime &a, const QDateTime &b);
// Background of list row index, as 0xAARRGGBB (six pale colours in turn).
quint32 RowColor(int index);
QString WeekDayName(const QDate &date);
// Sunday = 1 .. Saturday = 7  ->  Monday = 1 .. Sunday = 7.
int WeekDayNumber(int sundayFirst);
// Sunday-first weekday (1..7) of a date.
int SundayFirstWeekday(const QDate &date);
// Names of the plain visible files of a folder that match the mask (wildcards, letter case
// ignored), in the order the file system lists them; no subfolders. Missing folder: empty.
// Safe to call off the window thread (the engine lists folders on a worker).
QStringList GetFolderFiles(const QString &folder, const QString &mask);
int RandomBetween(int a, int b);
// True when name matches a wildcard mask ("*" any run, "?" one character), case ignored.
bool MatchesMask(const QString &name, const QString &mask);
// Adds a final "/" to a folder path if it has none.
QString IncludeTrailingPathDelimiter(const QString &path);

// The tag of a control (an integer kept on the object), as the window framework had.
int Tag(const QObject *o);
void SetTag(QObject *o, int tag);
