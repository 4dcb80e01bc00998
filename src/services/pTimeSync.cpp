/*
 * Runs one time synchronisation as two worker steps that share a TState through a shared_ptr.
 * Start parses the server setting and starts the fetch worker, whose thread end calls FetchDone on
 * the owner's thread. FetchDone turns the fetch into a failure or, after asking about NTP, starts
 * the set worker, whose end calls SetDone. Both ends report through Finish, which clears the
 * running flag and emits Finished. The TSyncResult methods turn the failing step, its detail and
 * the NTP restore outcome into the operator's texts.
 */
#include "services/pTimeSync.h"

#include "common/pErrorText.h"

#include "platform/pTimeDate.h"

#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>

// What the workers hand back. Written by the worker, read by the owner after the worker's
// thread finished.
struct TTimeSync::TState {
  Daytime::TServer Server;
  // Fetch step.
  Daytime::TFetch Fetch;
  // Stays invalid when the fetch failed or the reply could not be parsed; FetchDone reads it only
  // after the fetch failure has been checked.
  QDateTime Utc;
  // Its elapsed time is later added to Utc, so the time spent on the bus query, the operator's
  // question and starting the second worker is not lost.
  QElapsedTimer SinceReply; // started when the reply was cut up
  // Meaningful only when NtpReply.Ok.
  bool NtpOn = false;
  TimeDate::TReply NtpReply;
  // Set step.
  bool SwitchNtpOff = false;
  TimeDate::TReply NtpOffReply;
  TimeDate::TReply SetReply;
  // After a failure that followed the attempt to switch NTP off.
  TNtpRestore Restore = TNtpRestore::NotNeeded;
  QString RestoreError;
  QDateTime Before; // the clock just before it was set
  QDateTime Set;    // the UTC time set
};

namespace {
// The longest a worker can take: the fetch and one bus call, or the four bus calls of a set
// whose NTP had to be switched on again.
constexpr int kWorkerBoundMs =
    std::max(Daytime::kConnectTimeoutMs + Daytime::kReadTimeoutMs + TimeDate::kCallTimeoutMs,
             4 * TimeDate::kCallTimeoutMs) +
    1000;
} // namespace

// If switching NTP off failed and the query then reports it on, Restore stays NotNeeded. A failed
// query, or NTP found off, leads to a switch-on attempt, as does every case where switching off
// succeeded.
void TTimeSync::RestoreNtp(TState &s) {
  if (!s.NtpOffReply.Ok) {
    bool on = false;
    if (TimeDate::NtpEnabled(&on).Ok && on) return; // still on: nothing to restore
  }
  const TimeDate::TReply on = TimeDate::SetNtp(true);
  s.Restore = on.Ok ? TNtpRestore::Restored : TNtpRestore::Failed;
  s.RestoreError = on.Error;
}

QString TSyncResult::TimeText() const {
  return Ok() ? Local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) : QString();
}

// For example, Failed with a detail gives the step text, then "; 未能重新开启...请手动开启", then ": " and
// the translated detail.
QString TSyncResult::FailureText() const {
  QString text = StepText();
  switch (NtpRestore) {
  case TNtpRestore::NotNeeded:
    break;
  case TNtpRestore::Restored:
    text += QStringLiteral("; 已重新开启系统的网络时间同步(NTP)");
    break;
  case TNtpRestore::Failed:
    text += QStringLiteral("; 未能重新开启系统的网络时间同步(NTP)，请手动开启");
    if (!NtpRestoreDetail.isEmpty())
      text += QStringLiteral(": ") + ErrorText::Chinese(NtpRestoreDetail);
    break;
  }
  return text;
}

QString TSyncResult::Advice() const {
  switch (Step) {
  case TSyncStep::None:
  case TSyncStep::NtpDeclined:
    return {};
  case TSyncStep::Server:
    return QStringLiteral("请在\"系统设置\"中检查\"时间服务器\"的地址.");
  case TSyncStep::Connect:
  case TSyncStep::Read:
    return QStringLiteral("请检查网络是否正常.");
  case TSyncStep::Reply:
    return QStringLiteral("请检查\"时间服务器\"是否为 Daytime 时间服务器.");
  case TSyncStep::Bus:
    return QStringLiteral("请检查系统的时间服务(systemd-timedated)是否可用.");
  case TSyncStep::Ntp:
  case TSyncStep::SetTime:
    return QStringLiteral("请检查是否有权限更改本地时间.");
  }
  return {};
}

// For example, SetTime with no Detail and NTP Restored gives "同步失败: 系统拒绝更改时间;
// 已重新开启系统的网络时间同步(NTP)", a newline and "请检查是否有权限更改本地时间.".
QString TSyncResult::FailureMessage() const {
  if (Ok()) return {};
  const QString advice = Advice();
  return QStringLiteral("同步失败: ") + FailureText() +
         (advice.isEmpty() ? QString() : QLatin1Char('\n') + advice);
}

// None returns before the Detail is appended, so a successful result always has an empty step
// text.
QString TSyncResult::StepText() const {
  QString step;
  switch (Step) {
  case TSyncStep::None:
    return {};
  case TSyncStep::Server:
    step = QStringLiteral("时间服务器地址无效");
    break;
  case TSyncStep::Connect:
    step = QStringLiteral("连接时间服务器失败");
    break;
  case TSyncStep::Read:
    step = QStringLiteral("读取时间服务器回复失败");
    break;
  case TSyncStep::Reply:
    step = QStringLiteral("时间服务器的回复无法识别");
    break;
  case TSyncStep::Bus:
    step = QStringLiteral("无法询问系统时间服务");
    break;
  case TSyncStep::Ntp:
    step = QStringLiteral("无法关闭系统的网络时间同步");
    break;
  case TSyncStep::NtpDeclined:
    step = QStringLiteral("系统的网络时间同步已开启，未关闭");
    break;
  case TSyncStep::SetTime:
    step = QStringLiteral("系统拒绝更改时间");
    break;
  }
  return Detail.isEmpty() ? step : step + QStringLiteral(": ") + ErrorText::Chinese(Detail);
}

// The registration lets TSyncResult travel through queued signal connections.
TTimeSync::TTimeSync(QObject *parent) : QObject(parent) { qRegisterMetaType<TSyncResult>(); }

TTimeSync::~TTimeSync() {
  if (FWorker) {
    // Disconnecting first keeps a worker's finished signal from calling FetchDone or SetDone on an
    // object being destroyed.
    disconnect(FWorker, nullptr, this, nullptr);
    if (!FWorker->wait(kWorkerBoundMs)) {
      // Cannot happen with the bounded steps; never destroy a running thread.
      FWorker->setParent(nullptr);
      connect(FWorker, &QThread::finished, FWorker, &QObject::deleteLater);
      FWorker = nullptr;
    }
  }
}

QDateTime TTimeSync::ToLocal(const QDateTime &utc, const QTimeZone &zone) {
  return utc.toTimeZone(zone);
}

// Only one worker thread exists at a time. Its parent is this object, so any thread left over is
// deleted together with the owner.
void TTimeSync::RunWorker(std::function<void()> work, void (TTimeSync::*done)()) {
  if (FWorker) {
    // The worker's finished signal already ran the done slot, so this wait is for the thread's
    // exit only.
    FWorker->wait(kWorkerBoundMs); // it has finished its work: only its end is left
    delete FWorker;
  }
  FWorker = QThread::create(std::move(work));
  FWorker->setParent(this);
  connect(FWorker, &QThread::finished, this, done);
  FWorker->start();
}

void TTimeSync::Start(const QString &serverSetting, TAskNtpOff askNtpOff) {
  if (FRunning) return;
  FRunning = true;
  FAskNtpOff = std::move(askNtpOff);
  // Each run gets a fresh state, so no field from an earlier run can be read as this run's result.
  FState = std::make_shared<TState>();
  if (!Daytime::ParseServer(serverSetting, &FState->Server)) {
    TSyncResult r;
    r.Step = TSyncStep::Server;
    r.Detail = serverSetting;
    // Queued with a zero timer, so Finished never comes from within Start. The detail is the
    // setting exactly as given.
    QTimer::singleShot(0, this, [this, r] { Finish(r); });
    return;
  }
  std::shared_ptr<TState> s = FState;
  RunWorker(
      [s] {
        s->Fetch = Daytime::Fetch(s->Server);
        if (s->Fetch.Failure != Daytime::TFailure::None) return;
        if (!Daytime::Parse(s->Fetch.Text, &s->Utc)) return;
        // Started right after parsing, so every later delay before the clock is set gets added to
        // the time received.
        s->SinceReply.start();
        s->NtpReply = TimeDate::NtpEnabled(&s->NtpOn);
      },
      &TTimeSync::FetchDone);
}

void TTimeSync::FetchDone() {
  TState &s = *FState;
  TSyncResult r;
  switch (s.Fetch.Failure) {
  case Daytime::TFailure::None:
    break;
  case Daytime::TFailure::Connect:
    r.Step = TSyncStep::Connect;
    break;
  case Daytime::TFailure::Read:
  // A reply that was too long or timed out is reported as a read failure.
  case Daytime::TFailure::TooLong:
  case Daytime::TFailure::TimedOut:
    r.Step = TSyncStep::Read;
    break;
  }
  if (!r.Ok()) {
    r.Detail = s.Fetch.Error;
    return Finish(r);
  }
  if (!s.Utc.isValid()) {
    r.Step = TSyncStep::Reply;
    // Only the first 80 characters of an unrecognised reply are shown.
    r.Detail = s.Fetch.Text.left(80);
    return Finish(r);
  }
  if (!s.NtpReply.Ok) {
    r.Step = TSyncStep::Bus;
    r.Detail = s.NtpReply.Error;
    return Finish(r);
  }
  if (s.NtpOn) {
    // Asked here, on the owner's thread (a modal question); the time received is carried
    // forward by the time the question took.
    if (!FAskNtpOff || !FAskNtpOff()) {
      r.Step = TSyncStep::NtpDeclined;
      return Finish(r);
    }
    s.SwitchNtpOff = true;
  }
  std::shared_ptr<TState> state = FState;
  RunWorker(
      [state] {
        if (state->SwitchNtpOff) state->NtpOffReply = TimeDate::SetNtp(false);
        // When switching NTP off failed, the clock is not set and only the restore is attempted.
        if (state->SwitchNtpOff && !state->NtpOffReply.Ok) return RestoreNtp(*state);
        // For example, a reply parsed as 12:00:00.000 UTC with 2500 ms elapsed sets 12:00:02.500.
        state->Set = state->Utc.addMSecs(state->SinceReply.elapsed());
        state->Before = QDateTime::currentDateTimeUtc();
        // The millisecond value times 1000 passes microseconds since the epoch.
        state->SetReply = TimeDate::SetTime(state->Set.toMSecsSinceEpoch() * 1000);
        // NTP is switched on again only when this run switched it off.
        if (!state->SetReply.Ok && state->SwitchNtpOff) RestoreNtp(*state);
      },
      &TTimeSync::SetDone);
}

void TTimeSync::SetDone() {
  TState &s = *FState;
  TSyncResult r;
  // A failure to switch NTP off comes first, because in that case no set was attempted and
  // SetReply still holds its default.
  if (s.SwitchNtpOff && !s.NtpOffReply.Ok) {
    r.Step = TSyncStep::Ntp;
    r.Detail = s.NtpOffReply.Error;
  } else if (!s.SetReply.Ok) {
    r.Step = TSyncStep::SetTime;
    r.Detail = s.SetReply.Error;
  } else {
    r.Local = ToLocal(s.Set, QTimeZone::systemTimeZone());
    // Positive when the clock moved forward. For example, Before 12:00:00.000 and Set 12:00:01.200
    // give 1200.
    r.MovedMs = s.Before.msecsTo(s.Set);
  }
  r.NtpRestore = s.Restore;
  r.NtpRestoreDetail = s.RestoreError;
  Finish(r);
}

void TTimeSync::Finish(TSyncResult result) {
  // Cleared before the emit, so a slot connected to Finished can call Start again at once.
  // Dropping the question function releases whatever it captured.
  FRunning = false;
  FAskNtpOff = nullptr;
  emit Finished(result);
}
