/*
 * Maps the event kinds and reasons of the as-run record to the Chinese words shown to the
 * operator. Each function switches over every enumerator and returns a fixed phrase. A value
 * outside the enumeration falls through to an empty text, which is also what the None reason
 * gives.
 */
#include "common/pPlayEvent.h"

QString PlayEventKindText(TPlayEventKind kind) {
  switch (kind) {
  case TPlayEventKind::Start:
    return QStringLiteral("开始");
  case TPlayEventKind::End:
    return QStringLiteral("结束");
  case TPlayEventKind::Skip:
    return QStringLiteral("跳过");
  case TPlayEventKind::Repeat:
    return QStringLiteral("播报");
  case TPlayEventKind::Error:
    return QStringLiteral("错误");
  case TPlayEventKind::Recover:
    return QStringLiteral("恢复");
  case TPlayEventKind::Clock:
    return QStringLiteral("时钟");
  case TPlayEventKind::Remote:
    return QStringLiteral("远程");
  }
  // Reached only when an integer outside 0..7 was cast to the enum; the cell then stays empty.
  return QString();
}

// None gives an empty text, so an event without a reason shows no reason word. Reasons 1 to 23
// each have their own phrase.
QString PlayEventReasonText(TPlayEventReason reason) {
  switch (reason) {
  case TPlayEventReason::None:
    return QString();
  case TPlayEventReason::OnTime:
    return QStringLiteral("准时");
  case TPlayEventReason::Late:
    return QStringLiteral("迟到");
  case TPlayEventReason::EndTime:
    return QStringLiteral("到结束时间");
  case TPlayEventReason::RanOut:
    return QStringLiteral("播放完毕");
  case TPlayEventReason::StopButton:
    return QStringLiteral("按停止按钮停止");
  case TPlayEventReason::CutByNext:
    return QStringLiteral("被下一节目中断");
  case TPlayEventReason::AutoOff:
    return QStringLiteral("自动播放已关闭");
  case TPlayEventReason::NoPlayDay:
    return QStringLiteral("今日不播放");
  case TPlayEventReason::ClockJump:
    return QStringLiteral("时钟跳变");
  case TPlayEventReason::LatePastBound:
    return QStringLiteral("延误超时");
  case TPlayEventReason::FileMissing:
    return QStringLiteral("文件不存在");
  case TPlayEventReason::FileUnplayable:
    return QStringLiteral("文件无法播放");
  case TPlayEventReason::Overlapped:
    return QStringLiteral("同一时刻有其他节目");
  case TPlayEventReason::TrialRunning:
    return QStringLiteral("正在试播");
  case TPlayEventReason::OutputLost:
    return QStringLiteral("音频输出中断");
  case TPlayEventReason::OutputBack:
    return QStringLiteral("音频输出恢复");
  case TPlayEventReason::ClockBack:
    return QStringLiteral("时钟回拨");
  case TPlayEventReason::Inserting:
    return QStringLiteral("插播中");
  case TPlayEventReason::TimeMalformed:
    return QStringLiteral("时间有误");
  case TPlayEventReason::AfterInsert:
    return QStringLiteral("插播结束后开始");
  case TPlayEventReason::FloorBusy:
    return QStringLiteral("等待即时广播时已过结束时间");
  case TPlayEventReason::CutByTrial:
    return QStringLiteral("被试播中断");
  case TPlayEventReason::ProgramExit:
    return QStringLiteral("程序退出");
  }
  // The same empty fallback for a value outside 0..23.
  return QString();
}
