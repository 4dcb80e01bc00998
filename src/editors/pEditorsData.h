#pragma once
// The window-free part of the editing windows: the texts they show and the files they take.
// What they read and write in the database goes through the schedule repository
// (data/pSchedule.h).
#include "data/pSchedule.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace Editors {

// ---- texts ----
// The delete question: "是否要删除: name" + oneSuffix for one row, else
// "是否要删除选中的 n 个项?".
QString DeleteQuestion(int count, const QString &name, const QString &oneSuffix);
// The duration column of an item: "播报完停止" for a voice item that stops when it is done,
// else DurationText between the two "hh:mm:ss" times (empty when either is not a time).
QString ItemDurationText(const QString &stime, const QString &etime, int ntype, bool isetime);
// A time of day as stored: "hh:mm:ss", 24-hour, two digits each.
QString StoredTime(const QTime &t);

// ---- song lists ----
// "C:/a/b.mp3" -> {"b.mp3", "C:/a/"}.
TSongEntry EntryOfFile(const QString &path);
// Audio files among dropped paths: files that match the audio masks, and the audio files of
// dropped folders (in their listing order).
QStringList AudioFilesOf(const QStringList &paths);

// ---- no-play dates ----
QString DateText(const QDate &d);

// ---- what the editors take from above ----
// Opens the announcement text editor on a file (installed by the main window).
using TVoiceTextEditor = std::function<void(QWidget *parent, const QString &path)>;
TVoiceTextEditor &VoiceTextEditorHook();

} // namespace Editors
