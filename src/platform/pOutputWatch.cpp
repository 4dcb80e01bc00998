#include "platform/pOutputWatch.h"

#include "common/pLog.h"
#include "platform/pHeldOutput.h"

#include <QTimer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

struct TOutputWatch::TPulse {
  pa_glib_mainloop *Loop = nullptr;
  pa_context *Context = nullptr;
  // Drops the context (its callbacks first, so nothing calls back into a dead watch).
  void DropContext() {
    if (!Context) return;
    pa_context_set_state_callback(Context, nullptr, nullptr);
    pa_context_set_subscribe_callback(Context, nullptr, nullptr);
    pa_context_disconnect(Context);
    pa_context_unref(Context);
    Context = nullptr;
  }
  ~TPulse() {
    DropContext();
    if (Loop) pa_glib_mainloop_free(Loop);
  }
};

TOutputWatch::TOutputWatch(QObject *parent) : QObject(parent), FPulse(std::make_unique<TPulse>()) {
  FRetry = new QTimer(this);
  FRetry->setSingleShot(true);
  FRetry->setInterval(kRetryMs);
  connect(FRetry, &QTimer::timeout, this, &TOutputWatch::Connect);
}

TOutputWatch::~TOutputWatch() = default;

bool TOutputWatch::Start() {
  if (FPulse->Loop) return true;
  const QByteArray sink = qgetenv("SONAVEL_AUDIOSINK").trimmed();
  if (!sink.isEmpty() && !sink.startsWith("pulsesink")) return false;
  FPulse->Loop = pa_glib_mainloop_new(nullptr); // the thread's default context: Qt's loop
  if (!FPulse->Loop) return false;
  Connect();
  return true;
}

void TOutputWatch::Connect() {
  FPulse->DropContext();
  pa_mainloop_api *api = pa_glib_mainloop_get_api(FPulse->Loop);
  FPulse->Context = pa_context_new(api, "Sonavel output watch");
  if (!FPulse->Context) return;
  pa_context_set_state_callback(
      FPulse->Context,
      [](pa_context *c, void *self) {
        auto *w = static_cast<TOutputWatch *>(self);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
          w->Connected();
          break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
          // Reported from the event loop: the context is dropped there, not in its callback.
          QMetaObject::invokeMethod(
              w,
              [w, reason = QString::fromUtf8(pa_strerror(pa_context_errno(c)))] {
                w->Gone(reason);
              },
              Qt::QueuedConnection);
          break;
        default:
          break;
        }
      },
      this);
  // No autospawn: a server that is gone stays gone until it is started again.
  if (pa_context_connect(FPulse->Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    Gone(QString::fromUtf8(pa_strerror(pa_context_errno(FPulse->Context))));
}

void TOutputWatch::Connected() {
  FSeen = true;
  pa_context_set_subscribe_callback(
      FPulse->Context,
      [](pa_context *, pa_subscription_event_type_t, uint32_t, void *self) {
        static_cast<TOutputWatch *>(self)->CheckSink();
      },
      this);
  pa_operation *op = pa_context_subscribe(
      FPulse->Context,
      pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
      nullptr);
  if (op) pa_operation_unref(op);
  CheckSink();
}

void TOutputWatch::CheckSink() {
  if (!FPulse->Context) return;
  // The default output device by its name: none (or a name without a device) is no output.
  pa_operation *op = pa_context_get_server_info(
      FPulse->Context,
      [](pa_context *c, const pa_server_info *info, void *self) {
        auto *w = static_cast<TOutputWatch *>(self);
        if (!info || !info->default_sink_name || !*info->default_sink_name) {
          w->SinkFound(false);
          return;
        }
        pa_operation *byName = pa_context_get_sink_info_by_name(
            c, info->default_sink_name,
            [](pa_context *, const pa_sink_info *sink, int eol, void *self) {
              auto *w = static_cast<TOutputWatch *>(self);
              if (sink)
                w->SinkFound(true);
              else if (eol < 0)
                w->SinkFound(false);
            },
            w);
        if (byName) pa_operation_unref(byName);
      },
      this);
  if (op) pa_operation_unref(op);
}

void TOutputWatch::SinkFound(bool found) {
  if (!found) {
    FAvailable = false;
    if (FSeen && !FReported) {
      FReported = true;
      EngineLog(QStringLiteral("sound server has no output device"));
      emit Lost(QStringLiteral("No such entity"));
    }
    return;
  }
  FAvailable = true;
  if (FReported) {
    FReported = false;
    EngineLog(QStringLiteral("sound output back (server event)"));
    // The held stream is opened again now, not by the next file: that file's start is then as
    // quick as any other.
    HeldOutput::Hold();
    emit Back();
  }
}

void TOutputWatch::Gone(const QString &reason) {
  FPulse->DropContext();
  FAvailable = false;
  if (FSeen && !FReported) {
    FReported = true;
    EngineLog(QStringLiteral("sound server gone: ") + reason);
    emit Lost(QStringLiteral("pa_context: ") + reason);
  }
  // While it was never there (no such server on this machine) it is looked for less often.
  FRetry->start(FSeen ? kRetryMs : kRetryMs * 10);
}
