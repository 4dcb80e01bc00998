#pragma once
// The words of the broadcast engine's states: the status line, the caption above the track
// list, the line of the track in progress, the stop button, and a schedule row's state, type,
// mode and length. The engine reports states and data; each face of the program (the main
// window, a log) words them here, so that all say the same.
#include "engine/pBroadcastEngine.h"

#include <QString>

namespace StateText {
// "自动播音中", "今日不播音", ...; empty for TBroadcastStatus::None.
QString Status(TBroadcastStatus status);
// The messages for the operator: a file that cannot be played, no speech engine at all, the
// speech engine refusing an announcement.
QString PlayErrorMessage(const QString &path, const QString &error);
QString VoiceUnavailableMessage(const QString &error);
QString VoiceErrorMessage(const QString &error);
// "下一个要播放的播放单: [name] 计划:hh:nn:ss", "今日已播完.", ...
QString PlayCaption(const TPlayCaption &caption);
// "类型:单曲  模式:单曲播放 当前正在播放:a.mp3"; empty when nothing is shown.
QString NowPlaying(const TNowPlaying &nowPlaying);
// "停止播报" for an announcement, else "停止播放".
QString StopButton(bool announcement);
// The automatic play button: "开始自动播音" when stopped, else "停止自动播音".
QString AutoPlayButton(bool stopped);
// "待播中", "播放中", "试播中", "时间有误".
QString RowState(TRowState state);
// The length of a row: "45分钟", "播报完停止" for an announcement that ends by itself; empty
// for a row whose times are malformed.
QString Duration(const TScheduleItem &item);
// "单曲", "歌曲列表", ... and "单曲播放", "播报3次", ...
QString ItemType(const TScheduleItem &item);
QString PlayMode(const TScheduleItem &item);
// The tab of today's schedule: "今日播放单:" and the sheet's name ("(特殊日期)" after it when a
// special day chose it), or "今日不播音".
QString TodaySheet(int sheetId, const QString &sheetName, bool special = false);
} // namespace StateText
