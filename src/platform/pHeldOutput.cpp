#include "platform/pHeldOutput.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QThreadPool>

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcHeld, "sonavel.output", QtWarningMsg)

enum class TState { Closed, Opening, Open };

// The connection to the sound server with its silent stream, made and ended on the worker.
struct TConnection {
  pa_threaded_mainloop *Loop = nullptr;
  pa_context *Context = nullptr;
  pa_stream *Stream = nullptr;
  quint64 Generation = 0;
};

// Shared by the callers, the worker and the server's callbacks: the state, the connection
// while open, and a number that tells a report of an earlier connection from the current.
struct THeld {
  std::mutex Lock;
  TState State = TState::Closed;
  TConnection *Open = nullptr; // owned while open
  quint64 Generation = 0;
  int Opened = 0;
  bool Again = false; // asked for while an open was under way: tried once more should it fail
};

THeld &Shared() {
  static THeld held;
  return held;
}

// One worker, so that an open and a close never overtake each other.
QThreadPool &Worker() {
  static QThreadPool *pool = [] {
    auto *p = new QThreadPool;
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

void Dispose(TConnection *c) {
  if (!c) return;
  if (c->Loop) pa_threaded_mainloop_lock(c->Loop);
  if (c->Stream) {
    pa_stream_set_state_callback(c->Stream, nullptr, nullptr);
    pa_stream_set_write_callback(c->Stream, nullptr, nullptr);
    pa_stream_disconnect(c->Stream);
    pa_stream_unref(c->Stream);
  }
  if (c->Context) {
    pa_context_set_state_callback(c->Context, nullptr, nullptr);
    pa_context_disconnect(c->Context);
    pa_context_unref(c->Context);
  }
  if (c->Loop) {
    pa_threaded_mainloop_unlock(c->Loop);
    pa_threaded_mainloop_stop(c->Loop);
    pa_threaded_mainloop_free(c->Loop);
  }
  delete c;
}

// The connection of generation failed (the server went away): it is let go on the worker.
void Drop(quint64 generation) {
  TConnection *gone = nullptr;
  {
    THeld &h = Shared();
    std::lock_guard lock(h.Lock);
    if (h.Generation != generation || h.State != TState::Open) return;
    gone = h.Open;
    h.Open = nullptr;
    h.State = TState::Closed;
  }
  qCInfo(lcHeld) << "held output stream lost";
  Worker().start([gone] { Dispose(gone); });
}

// The server's callbacks (on the connection's own thread).
void OnContextState(pa_context *context, void *data) {
  auto *c = static_cast<TConnection *>(data);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) Drop(c->Generation);
  pa_threaded_mainloop_signal(c->Loop, 0);
}

void OnStreamState(pa_stream *stream, void *data) {
  auto *c = static_cast<TConnection *>(data);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) Drop(c->Generation);
  pa_threaded_mainloop_signal(c->Loop, 0);
}

// Silence, as much as the server asks for.
void OnWritable(pa_stream *stream, size_t bytes, void *) {
  while (bytes > 0) {
    void *buffer = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer || size == 0) return;
    std::memset(buffer, 0, size);
    if (pa_stream_write(stream, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= std::min(bytes, size);
  }
}

// Connects to the server and starts the silent stream; null when the server cannot be reached.
TConnection *Connect(quint64 generation) {
  auto *c = new TConnection;
  c->Generation = generation;
  c->Loop = pa_threaded_mainloop_new();
  if (!c->Loop) {
    delete c;
    return nullptr;
  }
  c->Context = pa_context_new(pa_threaded_mainloop_get_api(c->Loop), "Sonavel");
  if (!c->Context || pa_threaded_mainloop_start(c->Loop) < 0) {
    Dispose(c);
    return nullptr;
  }
  pa_threaded_mainloop_lock(c->Loop);
  bool ok = false;
  pa_context_set_state_callback(c->Context, &OnContextState, c);
  if (pa_context_connect(c->Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_context_state_t state;
    while ((state = pa_context_get_state(c->Context)) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(state))
      pa_threaded_mainloop_wait(c->Loop);
    ok = state == PA_CONTEXT_READY;
  }
  if (ok) {
    // Low rate, mono: the stream costs next to nothing; 100 ms ahead of the server.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
    c->Stream = pa_stream_new(c->Context, "held output", &spec, nullptr);
    ok = c->Stream != nullptr;
  }
  if (ok) {
    pa_stream_set_state_callback(c->Stream, &OnStreamState, c);
    pa_stream_set_write_callback(c->Stream, &OnWritable, c);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = 1600;
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    ok = pa_stream_connect_playback(c->Stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                    nullptr) >= 0;
    pa_stream_state_t state = PA_STREAM_UNCONNECTED;
    while (ok && (state = pa_stream_get_state(c->Stream)) != PA_STREAM_READY &&
           PA_STREAM_IS_GOOD(state))
      pa_threaded_mainloop_wait(c->Loop);
    ok = ok && state == PA_STREAM_READY;
  }
  pa_threaded_mainloop_unlock(c->Loop);
  if (!ok) {
    Dispose(c);
    return nullptr;
  }
  return c;
}

void Open(quint64 generation) {
  TConnection *c = Connect(generation);
  bool again = false;
  {
    THeld &h = Shared();
    std::lock_guard lock(h.Lock);
    if (c && h.Generation == generation && h.State == TState::Opening) {
      h.Open = c;
      h.State = TState::Open;
      h.Again = false;
      ++h.Opened;
      return;
    }
    if (h.Generation == generation) {
      // Asked for again while this open failed (the server came back meanwhile): once more;
      // otherwise the next Hold tries again.
      again = !c && h.Again;
      h.Again = false;
      h.State = again ? TState::Opening : TState::Closed;
    }
  }
  qCInfo(lcHeld) << "held output stream not opened";
  Dispose(c);
  if (again) Open(generation);
}

// The players' output is a sound server's: the system's default, or pulsesink by name.
bool ServerOutput() {
  const QByteArray chosen = qgetenv("SONAVEL_AUDIOSINK").trimmed();
  return chosen.isEmpty() || chosen.contains("pulsesink");
}
} // namespace

namespace HeldOutput {
void Hold() {
  if (!ServerOutput()) return;
  THeld &h = Shared();
  quint64 generation = 0;
  {
    std::lock_guard lock(h.Lock);
    if (h.State == TState::Opening) h.Again = true;
    if (h.State != TState::Closed) return;
    h.State = TState::Opening;
    generation = ++h.Generation;
  }
  Worker().start([generation] { Open(generation); });
}

void Lost() {
  quint64 generation = 0;
  {
    THeld &h = Shared();
    std::lock_guard lock(h.Lock);
    generation = h.Generation;
  }
  Drop(generation);
}

void Release() {
  THeld &h = Shared();
  TConnection *open = nullptr;
  {
    std::lock_guard lock(h.Lock);
    open = h.Open;
    h.Open = nullptr;
    h.State = TState::Closed;
    ++h.Generation; // an open under way is let go when it finishes
  }
  Worker().start([open] { Dispose(open); });
  Worker().waitForDone(5000);
}

bool Held() {
  THeld &h = Shared();
  std::lock_guard lock(h.Lock);
  return h.State == TState::Open;
}

int Opened() {
  THeld &h = Shared();
  std::lock_guard lock(h.Lock);
  return h.Opened;
}
} // namespace HeldOutput
