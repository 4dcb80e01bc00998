#include "platform/pGstPcm.h"

#include "platform/pOutputLevel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

namespace {
constexpr qint64 kPlayerAheadMs = 3000;  // synthesis stays at most this far ahead of the sink
constexpr qint64 kWriterAheadMs = 20000; // the encoder runs faster than real time
constexpr qint64 kCancelDrainMs = 2000;  // an MP3 writer given up encodes what it holds first
constexpr int kFileRate = 48000;
constexpr int kFileChannels = 2;
constexpr int kMp3SpeechKbps = 64; // mono speech at the engine's own rate
constexpr int kMp3MusicKbps = 128; // stereo, when music is mixed in

QString TakeError(GError *error) {
  QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
  if (error) g_error_free(error);
  return text;
}

GstElement *MakeElement(const char *factory, QString *errorText) {
  GstElement *e = gst_element_factory_make(factory, nullptr);
  if (!e && errorText)
    *errorText = QStringLiteral("GStreamer element \"%1\" is not installed")
                     .arg(QString::fromLatin1(factory));
  return e;
}

// The parts the player and the file writer share: appsrc -> volume -> ... -> sink, a bus
// watched synchronously (no main loop needed), and the done state waiters block on.
struct TPcmPipeline {
  GstElement *Pipeline = nullptr;
  GstElement *Src = nullptr;    // extra reference
  GstElement *Volume = nullptr; // extra reference
  int Rate = 22050;

  mutable std::mutex M;
  mutable std::condition_variable Cv;
  bool Done = false;     // played or written out, stopped, or failed
  bool Ended = false;    // reached its end normally
  bool Finished = false; // no more samples will come
  QString Error;
  quint64 Samples = 0; // pushed so far

  std::mutex StateM; // serialises state changes made from different threads

  // Playback control (players only). GStreamer loses a request for PAUSED that arrives
  // after the sink has prerolled but before the pipeline has gone on to the PLAYING asked
  // for earlier: the pipeline is left waiting for a state change that never completes and
  // takes every later request for PLAYING as already under way, so it never plays again.
  // So the wanted state is reached one step at a time (first PAUSED, then PLAYING), a step
  // is taken only while no state change is under way, and each completed change looks at
  // the wanted state again (on GStreamer's thread pool, never on a streaming thread).
  bool Stepwise = false;            // set before the first state change
  GstState Wanted = GST_STATE_NULL; // guarded by StateM
  bool Closing = false;             // guarded by M: no more steps are scheduled or taken
  int ScheduledSteps = 0;           // guarded by M

  ~TPcmPipeline() {
    if (!Pipeline) return;
    Close();
    GstBus *bus = gst_element_get_bus(Pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    {
      // A step scheduled before the close still refers to this object.
      std::unique_lock lock(M);
      Cv.wait(lock, [this] { return ScheduledSteps == 0; });
    }
    if (Src) gst_object_unref(Src);
    if (Volume) gst_object_unref(Volume);
    gst_object_unref(Pipeline);
  }

  // Stops the pipeline for good; no streaming thread runs after this returns.
  void Close() {
    {
      std::lock_guard lock(M);
      Closing = true;
    }
    std::lock_guard state(StateM);
    gst_element_set_state(Pipeline, GST_STATE_NULL);
  }

  // Builds src -> volume -> convert -> resample -> the given tail (already added or not).
  bool Build(int sampleRate, GstElement *const *tail, int tailCount, QString *errorText) {
    Rate = sampleRate;
    Pipeline = gst_pipeline_new(nullptr);
    GstElement *src = MakeElement("appsrc", errorText);
    GstElement *volume = MakeElement("volume", errorText);
    GstElement *convert = MakeElement("audioconvert", errorText);
    GstElement *resample = MakeElement("audioresample", errorText);
    bool ok = src && volume && convert && resample;
    for (int i = 0; i < tailCount; ++i)
      ok = ok && tail[i];
    if (!ok) {
      for (GstElement *e : {src, volume, convert, resample})
        if (e) gst_object_unref(gst_object_ref_sink(e));
      for (int i = 0; i < tailCount; ++i)
        if (tail[i]) gst_object_unref(gst_object_ref_sink(tail[i]));
      return false;
    }
    Src = GST_ELEMENT(gst_object_ref(src));
    Volume = GST_ELEMENT(gst_object_ref(volume));
    gst_bin_add_many(GST_BIN(Pipeline), src, volume, convert, resample, nullptr);
    for (int i = 0; i < tailCount; ++i)
      gst_bin_add(GST_BIN(Pipeline), tail[i]);

    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16, sampleRate, 1, nullptr);
    GstCaps *caps = gst_audio_info_to_caps(&info);
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE,
                 "max-bytes", guint64(0), "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    // No random dither: the same speech gives the same samples (and files).
    g_object_set(convert, "dithering", 0, nullptr);

    ok = gst_element_link_many(src, volume, convert, resample, nullptr);
    GstElement *previous = resample;
    for (int i = 0; ok && i < tailCount; ++i) {
      ok = gst_element_link(previous, tail[i]);
      previous = tail[i];
    }
    if (!ok) {
      if (errorText) *errorText = QStringLiteral("GStreamer could not link the audio pipeline");
      return false;
    }
    GstBus *bus = gst_element_get_bus(Pipeline);
    gst_bus_set_sync_handler(bus, &TPcmPipeline::OnBus, this, nullptr);
    gst_object_unref(bus);
    return true;
  }

  static GstBusSyncReply OnBus(GstBus *, GstMessage *message, gpointer data) {
    auto *self = static_cast<TPcmPipeline *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      // A writer's EOS is posted by the file sink; a player's after the last sample played.
      self->MarkDone(true, {});
      break;
    case GST_MESSAGE_ERROR: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      g_free(debug);
      self->MarkDone(false, TakeError(error));
      break;
    }
    case GST_MESSAGE_STATE_CHANGED:
      if (self->Stepwise && GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(self->Pipeline)) {
        GstState pending = GST_STATE_VOID_PENDING;
        gst_message_parse_state_changed(message, nullptr, nullptr, &pending);
        if (pending == GST_STATE_VOID_PENDING) self->ScheduleStep();
      }
      break;
    case GST_MESSAGE_ASYNC_DONE:
      if (self->Stepwise && GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(self->Pipeline))
        self->ScheduleStep();
      break;
    default:
      break;
    }
    // No one pops this bus; keep it empty. A dropped message is the handler's to free: each
    // holds its source element, so one left behind keeps the pipeline alive.
    gst_message_unref(message);
    return GST_BUS_DROP;
  }

  // A state change completed (possibly on a streaming thread, which must not change the
  // state itself): the next step runs on GStreamer's thread pool.
  void ScheduleStep() {
    {
      std::lock_guard lock(M);
      if (Closing || Done) return;
      ++ScheduledSteps;
    }
    gst_element_call_async(Pipeline, &TPcmPipeline::RunStep, this, nullptr);
  }

  static void RunStep(GstElement *, gpointer data) {
    auto *self = static_cast<TPcmPipeline *>(data);
    {
      std::lock_guard state(self->StateM);
      self->Step();
    }
    std::lock_guard lock(self->M);
    --self->ScheduledSteps;
    self->Cv.notify_all(); // last use of self: the destructor may go on once M is released
  }

  // The owner's request: PAUSED or PLAYING.
  void Want(GstState state) {
    std::lock_guard stateLock(StateM);
    Wanted = state;
    Step();
  }

  // One step towards the wanted state, unless a state change is still under way: its
  // completion schedules the next step. StateM held.
  void Step() {
    {
      std::lock_guard lock(M);
      if (Done || Closing) return;
    }
    if (Wanted == GST_STATE_NULL) return; // not started
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn now = gst_element_get_state(Pipeline, &current, &pending, 0);
    if (now == GST_STATE_CHANGE_ASYNC || now == GST_STATE_CHANGE_FAILURE || current == Wanted)
      return;
    const GstState next = current < GST_STATE_PAUSED ? GST_STATE_PAUSED : Wanted;
    if (gst_element_set_state(Pipeline, next) == GST_STATE_CHANGE_FAILURE)
      MarkDone(false, QStringLiteral("The audio output cannot be started"));
  }

  void MarkDone(bool ended, const QString &error) {
    std::lock_guard lock(M);
    if (Done) return;
    Done = true;
    Ended = ended;
    Error = error;
    Cv.notify_all();
  }

  bool SetState(GstState state) {
    std::lock_guard stateLock(StateM);
    {
      std::lock_guard lock(M);
      if (Done && state != GST_STATE_NULL) return false;
    }
    return gst_element_set_state(Pipeline, state) != GST_STATE_CHANGE_FAILURE;
  }

  bool Push(const int16_t *samples, int count) {
    if (count <= 0) return !IsDone();
    GstClockTime pts;
    GstClockTime duration;
    {
      std::lock_guard lock(M);
      if (Done || Finished) return false;
      pts = gst_util_uint64_scale(Samples, GST_SECOND, guint64(Rate));
      Samples += guint64(count);
      duration = gst_util_uint64_scale(Samples, GST_SECOND, guint64(Rate)) - pts;
    }
    const gsize bytes = gsize(count) * sizeof(int16_t);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, samples, bytes);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = duration;
    return gst_app_src_push_buffer(GST_APP_SRC(Src), buffer) == GST_FLOW_OK;
  }

  // Ends the stream and waits up to timeoutMs for the end (or a failure) to reach the sink.
  void Drain(qint64 timeoutMs) {
    Finish();
    Wait(timeoutMs);
  }

  // Returns the number of samples pushed before the end.
  quint64 Finish() {
    quint64 pushed;
    {
      std::lock_guard lock(M);
      if (Finished || Done) return Samples;
      Finished = true;
      pushed = Samples;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(Src));
    return pushed;
  }

  qint64 QueuedMs() const {
    const guint64 bytes = gst_app_src_get_current_level_bytes(GST_APP_SRC(Src));
    return qint64(bytes * 1000 / (guint64(Rate) * sizeof(int16_t)));
  }

  bool IsDone() const {
    std::lock_guard lock(M);
    return Done;
  }

  bool Wait(qint64 timeoutMs) const {
    std::unique_lock lock(M);
    if (timeoutMs < 0) {
      Cv.wait(lock, [this] { return Done; });
      return true;
    }
    return Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return Done; });
  }
};

// Players that follow the program's output level.
struct TLevelRegistry {
  std::mutex M;
  std::set<TGstPcmPlayer::TImpl *> Players;
  int Level = 100;
  bool Following = false;
};

TLevelRegistry &Registry() {
  static auto *registry = new TLevelRegistry; // outlives every player, also at exit
  return *registry;
}

QString SinkDescription() {
  const QByteArray env = qgetenv("SONAVEL_AUDIOSINK");
  return env.trimmed().isEmpty() ? QStringLiteral("autoaudiosink") : QString::fromLocal8Bit(env);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Player

struct TGstPcmPlayer::TImpl {
  TPcmPipeline P;
  double OwnVolume = 1.0; // guarded by the registry's mutex
  std::mutex CallbackM;
  std::function<void()> FirstBuffer;

  void ApplyVolume(int level) { // registry mutex held
    g_object_set(P.Volume, "volume", OwnVolume * level / 100.0, nullptr);
  }

  static GstPadProbeReturn OnFirstBuffer(GstPad *, GstPadProbeInfo *, gpointer data) {
    auto *self = static_cast<TImpl *>(data);
    std::function<void()> callback;
    {
      std::lock_guard lock(self->CallbackM);
      callback = std::move(self->FirstBuffer);
      self->FirstBuffer = nullptr;
    }
    if (callback) callback();
    return GST_PAD_PROBE_REMOVE;
  }
};

TGstPcmPlayer::TGstPcmPlayer(std::unique_ptr<TImpl> impl) : d(std::move(impl)) {}

std::shared_ptr<TGstPcmPlayer> TGstPcmPlayer::Create(int sampleRate, QString *errorText) {
  if (!gst_is_initialized()) {
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      if (errorText) *errorText = TakeError(error);
      return nullptr;
    }
  }
  auto impl = std::make_unique<TImpl>();
  GError *error = nullptr;
  const QByteArray sinkText = SinkDescription().toLocal8Bit();
  GstElement *sink = gst_parse_bin_from_description(sinkText.constData(), TRUE, &error);
  if (!sink) {
    if (errorText)
      *errorText = QStringLiteral("Audio sink \"%1\": %2")
                       .arg(QString::fromLocal8Bit(sinkText), TakeError(error));
    return nullptr;
  }
  if (error) g_error_free(error); // a warning about the description; the bin is usable
  GstElement *tail[] = {sink};
  impl->P.Stepwise = true;
  if (!impl->P.Build(sampleRate, tail, 1, errorText)) return nullptr;

  GstPad *pad = gst_element_get_static_pad(sink, "sink");
  if (pad) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &TImpl::OnFirstBuffer, impl.get(), nullptr);
    gst_object_unref(pad);
  }

  std::shared_ptr<TGstPcmPlayer> player(new TGstPcmPlayer(std::move(impl)));
  TLevelRegistry &registry = Registry();
  std::lock_guard lock(registry.M);
  registry.Players.insert(player->d.get());
  player->d->ApplyVolume(registry.Level);
  return player;
}

TGstPcmPlayer::~TGstPcmPlayer() {
  {
    TLevelRegistry &registry = Registry();
    std::lock_guard lock(registry.M);
    registry.Players.erase(d.get());
  }
  d->P.Close(); // no streaming thread may touch the callbacks after this
}

void TGstPcmPlayer::FollowOutputLevel() {
  TLevelRegistry &registry = Registry();
  {
    std::lock_guard lock(registry.M);
    if (registry.Following) return;
    registry.Following = true;
    registry.Level = TOutputLevel::Instance().Level();
  }
  QObject::connect(&TOutputLevel::Instance(), &TOutputLevel::Changed, [](int percent) {
    TLevelRegistry &r = Registry();
    std::lock_guard lock(r.M);
    r.Level = percent;
    for (TImpl *player : r.Players)
      player->ApplyVolume(percent);
  });
}

void TGstPcmPlayer::Start(bool paused) { d->P.Want(paused ? GST_STATE_PAUSED : GST_STATE_PLAYING); }

void TGstPcmPlayer::Pause() { d->P.Want(GST_STATE_PAUSED); }

void TGstPcmPlayer::Resume() { d->P.Want(GST_STATE_PLAYING); }

void TGstPcmPlayer::Stop() {
  d->P.MarkDone(false, {});
  d->P.SetState(GST_STATE_NULL);
}

void TGstPcmPlayer::Abort(const QString &reason) {
  d->P.MarkDone(false, reason);
  d->P.SetState(GST_STATE_NULL);
}

void TGstPcmPlayer::SetVolume(double factor) {
  TLevelRegistry &registry = Registry();
  std::lock_guard lock(registry.M);
  d->OwnVolume = std::clamp(factor, 0.0, 1.0);
  d->ApplyVolume(registry.Level);
}

void TGstPcmPlayer::SetFirstBufferCallback(std::function<void()> callback) {
  std::lock_guard lock(d->CallbackM);
  d->FirstBuffer = std::move(callback);
}

bool TGstPcmPlayer::Push(const int16_t *samples, int count) { return d->P.Push(samples, count); }

void TGstPcmPlayer::Finish() {
  // Nothing to play: done at once rather than waiting for an empty stream to end.
  if (d->P.Finish() == 0) d->P.MarkDone(true, {});
}

bool TGstPcmPlayer::WantsData() const { return !IsDone() && d->P.QueuedMs() < kPlayerAheadMs; }

bool TGstPcmPlayer::IsDone() const { return d->P.IsDone(); }

bool TGstPcmPlayer::WaitUntilDrained(qint64 timeoutMs) const { return d->P.Wait(timeoutMs); }

qint64 TGstPcmPlayer::QueuedMs() const { return d->P.QueuedMs(); }

QString TGstPcmPlayer::ErrorText() const {
  std::lock_guard lock(d->P.M);
  return d->P.Error;
}

// ---------------------------------------------------------------------------------------
// File writer

struct TGstPcmFileWriter::TImpl {
  TPcmPipeline P;
  QString FileName;
  QString TempName;   // what the file sink writes to
  int UnnamedFd = -1; // the temporary file has no name in the folder (see Create)
  bool Mp3 = false;
  std::atomic<bool> Committed{false};
  std::atomic<bool> Abandoned{false}; // cancelled or aborted: never committed
  std::mutex TempM;                   // RemoveTemp may come from two threads

  void RemoveTemp() {
    std::lock_guard lock(TempM);
    if (UnnamedFd >= 0) {
      ::close(UnnamedFd); // the file goes with its last descriptor
      UnnamedFd = -1;
      return;
    }
    if (!Committed && !TempName.isEmpty()) QFile::remove(TempName);
  }

  // Gives the unnamed temporary file the target's name (replacing a file there): first a
  // hidden name of its own beside it, then the rename, which is atomic.
  bool LinkUnnamed(QString *errorText) {
    const QFileInfo target(FileName);
    const QByteArray from = QByteArray("/proc/self/fd/") + QByteArray::number(UnnamedFd);
    for (int attempt = 0; attempt < 16; ++attempt) {
      const QByteArray name = QFile::encodeName(
          QStringLiteral("%1/.%2.%3.part")
              .arg(target.absolutePath(), target.fileName(),
                   QString::number(QRandomGenerator::global()->generate64(), 36)));
      if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) !=
          0) {
        if (errno == EEXIST) continue;
        break;
      }
      if (std::rename(name.constData(), QFile::encodeName(FileName).constData()) == 0) return true;
      const int error = errno;
      ::unlink(name.constData());
      errno = error;
      break;
    }
    if (errorText)
      *errorText = QStringLiteral("Cannot write %1: %2")
                       .arg(FileName, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
};

TGstPcmFileWriter::TGstPcmFileWriter(std::unique_ptr<TImpl> impl) : d(std::move(impl)) {}

std::unique_ptr<TGstPcmFileWriter> TGstPcmFileWriter::Create(int sampleRate,
                                                             const QString &fileName, double volume,
                                                             QString *errorText, TContent content) {
  if (!gst_is_initialized()) {
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      if (errorText) *errorText = TakeError(error);
      return nullptr;
    }
  }
  if (fileName.trimmed().isEmpty()) {
    if (errorText) *errorText = QStringLiteral("No file name was given");
    return nullptr;
  }
  auto impl = std::make_unique<TImpl>();
  const QFileInfo target(fileName);
  impl->FileName = target.absoluteFilePath();
  if (target.isDir()) {
    if (errorText) *errorText = QStringLiteral("%1 is a folder").arg(fileName);
    return nullptr;
  }

  // The temporary file lives beside the target, so the final rename stays on one file system.
  // Where the file system allows it, it has no name until it is complete: a program killed
  // while writing leaves nothing in the folder. Elsewhere it is a hidden file, removed on
  // every failure and cancel.
  const QByteArray folder = QFile::encodeName(target.absolutePath());
  const int unnamed = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    impl->UnnamedFd = unnamed;
    impl->TempName = QStringLiteral("/proc/self/fd/%1").arg(unnamed);
  } else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS) {
    if (errorText)
      *errorText = QStringLiteral("Cannot write %1: %2")
                       .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    return nullptr;
  }
  QFile temp;
  for (int attempt = 0; impl->UnnamedFd < 0 && attempt < 16; ++attempt) {
    const QString name = QStringLiteral("%1/.%2.%3.part")
                             .arg(target.absolutePath(), target.fileName(),
                                  QString::number(QRandomGenerator::global()->generate64(), 36));
    temp.setFileName(name);
    if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) break;
    if (QFileInfo::exists(name)) continue;
    if (errorText)
      *errorText = QStringLiteral("Cannot write %1: %2").arg(fileName, temp.errorString());
    return nullptr;
  }
  if (impl->UnnamedFd < 0) {
    if (!temp.isOpen()) {
      if (errorText) *errorText = QStringLiteral("Cannot write %1").arg(fileName);
      return nullptr;
    }
    temp.close();
    impl->TempName = temp.fileName();
  }

  const bool mp3 = target.suffix().compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
  impl->Mp3 = mp3;
  GstElement *capsFilter = MakeElement("capsfilter", errorText);
  GstElement *sink = MakeElement("filesink", errorText);
  GstElement *tail[4] = {capsFilter, nullptr, nullptr, nullptr};
  int tailCount;
  if (mp3) {
    tail[1] = MakeElement("lamemp3enc", errorText);
    tail[2] = MakeElement("xingmux", errorText);
    tail[3] = sink;
    tailCount = 4;
    if (tail[1])
      g_object_set(tail[1], "target", 1 /* bitrate */, "bitrate",
                   content == TContent::Music ? kMp3MusicKbps : kMp3SpeechKbps, "cbr", TRUE,
                   nullptr);
  } else {
    tail[1] = MakeElement("wavenc", errorText);
    tail[2] = sink;
    tailCount = 3;
  }
  if (capsFilter) {
    // WAV as it has always been written: 48 kHz stereo. MP3 keeps the speech as it is made,
    // mono at the engine's rate: no quality is lost and LAME runs several times faster;
    // music is given both channels and twice the bits.
    GstAudioInfo info;
    if (mp3)
      gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, sampleRate,
                                content == TContent::Music ? 2 : 1, nullptr);
    else
      gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, kFileRate, kFileChannels, nullptr);
    GstCaps *caps = gst_audio_info_to_caps(&info);
    g_object_set(capsFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
  if (sink) {
    const QByteArray location = QFile::encodeName(impl->TempName);
    g_object_set(sink, "location", location.constData(), nullptr);
  }
  if (!impl->P.Build(sampleRate, tail, tailCount, errorText)) {
    impl->RemoveTemp();
    return nullptr;
  }
  g_object_set(impl->P.Volume, "volume", std::clamp(volume, 0.0, 1.0), nullptr);
  if (!impl->P.SetState(GST_STATE_PLAYING)) {
    if (errorText) *errorText = QStringLiteral("Cannot write %1").arg(fileName);
    impl->P.SetState(GST_STATE_NULL);
    impl->RemoveTemp();
    return nullptr;
  }
  return std::unique_ptr<TGstPcmFileWriter>(new TGstPcmFileWriter(std::move(impl)));
}

TGstPcmFileWriter::~TGstPcmFileWriter() {
  d->P.SetState(GST_STATE_NULL);
  d->RemoveTemp();
}

bool TGstPcmFileWriter::Push(const int16_t *samples, int count) {
  return d->P.Push(samples, count);
}

void TGstPcmFileWriter::Finish() {
  {
    std::lock_guard lock(d->P.M);
    if (d->P.Finished || d->P.Done) return;
  }
  // A text with nothing to say still gives a valid file: a tenth of a second of silence.
  bool empty;
  {
    std::lock_guard lock(d->P.M);
    empty = d->P.Samples == 0;
  }
  if (empty) {
    const std::vector<int16_t> silence(size_t(d->P.Rate / 10), 0);
    d->P.Push(silence.data(), int(silence.size()));
  }
  d->P.Finish();
}

bool TGstPcmFileWriter::WantsData() const { return !IsDone() && d->P.QueuedMs() < kWriterAheadMs; }

bool TGstPcmFileWriter::IsDone() const { return d->P.IsDone(); }

bool TGstPcmFileWriter::WaitUntilWritten(qint64 timeoutMs) const { return d->P.Wait(timeoutMs); }

bool TGstPcmFileWriter::Commit(QString *errorText) {
  QString error;
  bool ended;
  {
    std::lock_guard lock(d->P.M);
    ended = d->P.Done && d->P.Ended && d->P.Finished && !d->Abandoned;
    error = d->P.Error;
  }
  d->P.SetState(GST_STATE_NULL); // flushes and closes the temporary file
  if (!ended) {
    if (errorText)
      *errorText =
          error.isEmpty() ? QStringLiteral("Writing %1 did not complete").arg(d->FileName) : error;
    d->RemoveTemp();
    return false;
  }
  if (d->UnnamedFd >= 0) {
    if (!d->LinkUnnamed(errorText)) {
      d->RemoveTemp();
      return false;
    }
    d->Committed = true;
    d->RemoveTemp(); // closes it
    return true;
  }
  const QByteArray from = QFile::encodeName(d->TempName);
  const QByteArray to = QFile::encodeName(d->FileName);
  if (std::rename(from.constData(), to.constData()) != 0) { // replaces an existing file
    if (errorText)
      *errorText = QStringLiteral("Cannot write %1: %2")
                       .arg(d->FileName, QString::fromLocal8Bit(std::strerror(errno)));
    d->RemoveTemp();
    return false;
  }
  d->Committed = true;
  return true;
}

void TGstPcmFileWriter::Cancel() { Abort(QStringLiteral("cancelled")); }

void TGstPcmFileWriter::Abort(const QString &reason) {
  d->Abandoned = true;
  // GStreamer's xingmux releases its header buffer twice when pushing it fails, which it
  // does when the pipeline is torn down while the first MP3 frame passes through (a
  // GStreamer critical, then a use of the freed buffer). So an MP3 writer is first drained
  // to its end, within a bound, and torn down after that; nothing of it is kept.
  if (d->Mp3) d->P.Drain(kCancelDrainMs);
  d->P.MarkDone(false, reason);
  d->P.SetState(GST_STATE_NULL);
  d->RemoveTemp();
}
