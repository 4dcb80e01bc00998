/*
 * Turns engine state into the Chinese text the interface shows: the broadcast status, the caption
 * over the play list, the now-playing line, button labels, schedule row columns, the heading for
 * today's sheet, and error messages. Each function only builds text from its arguments; the item
 * type and mode wording comes from ItemTypeText and PlayModeText, and error details pass through
 * ErrorText::Chinese. Nothing here holds state, so the functions can be called in any order.
 */
#include "engine/pStateText.h"

#include "common/pErrorText.h"
#include "common/pPublic.h"

#include <QDateTime>
#include <QTime>

namespace StateText {

QString Status(TBroadcastStatus status) {
  // None, and any value not listed, falls out of the switch to an empty string, so no status text
  // is shown.
  switch (status) {
  case TBroadcastStatus::OutputLost:
    return QStringLiteral("声音输出设备不可用");
  case TBroadcastStatus::WaitingForFloor:
    return QStringLiteral("即时播报中,定时语音等待播报");
  case TBroadcastStatus::NoPlayToday:
    return QStringLiteral("今日不播音");
  case TBroadcastStatus::Automatic:
    return QStringLiteral("自动播音中");
  case TBroadcastStatus::Stopped:
    return QStringLiteral("已停止自动播音");
  case TBroadcastStatus::Trial:
    return QStringLiteral("试播中");
  case TBroadcastStatus::InsertMusic:
    return QStringLiteral("插播音乐中");
  case TBroadcastStatus::InsertVoice:
    return QStringLiteral("插播语音中");
  case TBroadcastStatus::None:
    break;
  }
  return QString();
}

QString PlayCaption(const TPlayCaption &caption) {
  // List and ListStopped differ only by the trailing colon. Playing, Trial and Next put the sheet
  // name inside the brackets, and Next also adds its planned time.
  switch (caption.Kind) {
  case TPlayCaption::List:
    return QStringLiteral("播放列表");
  case TPlayCaption::ListStopped:
    return QStringLiteral("播放列表:");
  case TPlayCaption::Playing:
    return QStringLiteral("正在播放单 [") + caption.Name + QStringLiteral("] 中的内容:");
  case TPlayCaption::Trial:
    return QStringLiteral("正在试播播放单 [") + caption.Name + QStringLiteral("] 中的内容:");
  case TPlayCaption::Next:
    return QStringLiteral("下一个要播放的播放单: [") + caption.Name + QStringLiteral("] 计划:") +
           caption.Time;
  case TPlayCaption::DayDone:
    return QStringLiteral("今日已播完.");
  }
  return QString();
}

QString NowPlaying(const TNowPlaying &nowPlaying) {
  // When Shown is false, the result is empty whatever the other fields hold.
  if (!nowPlaying.Shown) return QString();
  return QStringLiteral("类型:") + ItemTypeText(nowPlaying.Type) + QStringLiteral("  模式:") +
         PlayModeText(nowPlaying.Type, nowPlaying.Mode, nowPlaying.PlayCount) +
         QStringLiteral(" 当前正在播放:") + nowPlaying.FileName;
}

QString StopButton(bool announcement) {
  return announcement ? QStringLiteral("停止播报") : QStringLiteral("停止播放");
}

QString AutoPlayButton(bool stopped) {
  return stopped ? QStringLiteral("开始自动播音") : QStringLiteral("停止自动播音");
}

QString RowState(TRowState state) {
  // Waiting, Missing and any value not listed all get the same waiting text, so a missing file
  // shows no text of its own here.
  switch (state) {
  case TRowState::Playing:
    return QStringLiteral("播放中");
  case TRowState::Trial:
    return QStringLiteral("试播中");
  case TRowState::Invalid:
    return QStringLiteral("时间有误");
  case TRowState::Waiting:
  case TRowState::Missing:
    break;
  }
  return QStringLiteral("待播中");
}

QString Duration(const TScheduleItem &item) {
  // An invalid item leaves the column empty, and a stop-after-speech item shows a fixed phrase
  // instead of a length.
  if (!item.Valid) return QString();
  if (item.StopAfterSpeech) return QStringLiteral("播报完停止");
  // Both clock times are placed on the same fixed day, so only the times differ; for a start of
  // 08:00:00 and an end of 08:30:00, DurationText gets two moments 30 minutes apart, end first.
  const QDate day(2014, 1, 1);
  return DurationText(
      QDateTime(day, QTime::fromString(item.EndTime, QStringLiteral("hh:mm:ss"))),
      QDateTime(day, QTime::fromString(item.StartTime, QStringLiteral("hh:mm:ss"))));
}

QString ItemType(const TScheduleItem &item) { return ItemTypeText(item.Type); }

QString PlayMode(const TScheduleItem &item) {
  return PlayModeText(item.Type, item.Mode, item.PlayCount);
}

QString TodaySheet(int sheetId, const QString &sheetName, bool special) {
  // A sheet id of 0 means no play today, and sheetName is then ignored.
  if (sheetId == 0) return QStringLiteral("今日播放单:今日不播音");
  return QStringLiteral("今日播放单:") + sheetName +
         (special ? QStringLiteral("(特殊日期)") : QString());
}

QString PlayErrorMessage(const QString &path, const QString &error) {
  return QStringLiteral("无法播放文件 %1\n%2").arg(path, ErrorText::Chinese(error));
}

namespace {
QString MakerSiteLine() {
  // Shared by both voice messages, so they point to the same download site, built from ServerBase.
  return QStringLiteral("可到Marlune官网") + ServerBase + QStringLiteral("下载安装");
}
} // namespace

QString VoiceUnavailableMessage(const QString &error) {
  // Used when no voice library is found; it differs from VoiceErrorMessage in its wording and in
  // the Err label set before the error detail.
  return QStringLiteral("提示:检测到本机未安装语音库,请安装.(没有语音库将无法使用语音播报功能)\n") +
         MakerSiteLine() + QStringLiteral("\nErr:") + ErrorText::Chinese(error);
}

QString VoiceErrorMessage(const QString &error) {
  return QStringLiteral("无法正常加载语音库,请安装语音库.\n") + MakerSiteLine() +
         QStringLiteral("\nErr2:") + ErrorText::Chinese(error);
}

} // namespace StateText
