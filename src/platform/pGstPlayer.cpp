#include "platform/pGstPlayer.h"

#include "platform/pOutputLevel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <gst/gst.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcPlayer, "sonavel.player", QtWarningMsg)

// playbin's GstPlayFlags (the enum is not in a public header).
constexpr guint PlayFlagAudio = 0x02;
constexpr guint PlayFlagSoftVolume = 0x10;

// How long Open waits for the file to preroll.
constexpr int PrerollWaitMs = 2000;
// A seek target stands for the position until the seek settles, at most this long.
constexpr qint64 SeekSettleMs = 1000;

qint64 MonotonicMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// What GStreamer's threads share with the player. The player clears Owner before it drops
// the pipeline; from then on nothing is posted to it.
struct TGstLink {
  std::mutex Lock;
  std::condition_variable OpenSettled;
  TGstPlayer *Owner = nullptr;
  GstElement *AudioSink = nullptr; // only compared, never dereferenced here
  quint64 Generation = 0;          // the open that messages belong to
  quint64 SeekEpoch = 0;           // the last seek that messages may answer
  bool AwaitFirstBuffer = false;
  // Preroll of the current open.
  bool Opening = false;
  bool Prerolled = false;
  bool OpenFailed = false;
  bool OpenErrorFromSink = false;
  QString OpenError;
};

using TLinkRef = std::shared_ptr<TGstLink>;

void DeleteLinkRef(gpointer data) { delete static_cast<TLinkRef *>(data); }

QString GstText(const gchar *text) { return text ? QString::fromUtf8(text) : QString(); }
} // namespace

struct TGstPlayer::TPipeline {
  GstElement *Playbin = nullptr;   // owned
  GstElement *AudioSink = nullptr; // owned by Playbin
  TLinkRef Link;
};

// Runs on GStreamer's threads; hands the few messages the player needs to its thread.
struct TGstCallbacks {
  template <typename F> static void Post(TGstLink &link, F &&call) {
    TGstPlayer *owner = link.Owner;
    if (!owner) return;
    QMetaObject::invokeMethod(
        owner, [owner, call = std::forward<F>(call)]() { call(owner); }, Qt::QueuedConnection);
  }

  static GstBusSyncReply OnBusMessage(GstBus *, GstMessage *message, gpointer data) {
    TGstLink &link = **static_cast<TLinkRef *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: {
      std::lock_guard lock(link.Lock);
      const quint64 generation = link.Generation;
      Post(link, [generation](TGstPlayer *p) { p->HandleEndOfStream(generation); });
      break;
    }
    case GST_MESSAGE_ERROR: {
      GError *error = nullptr;
      gchar *debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      const QString text = GstText(error ? error->message : nullptr);
      qCDebug(lcPlayer) << "error from" << GstText(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)))
                        << text << GstText(debug);
      g_clear_error(&error);
      g_free(debug);
      std::lock_guard lock(link.Lock);
      GstObject *source = GST_MESSAGE_SRC(message);
      GstObject *sink = GST_OBJECT_CAST(link.AudioSink);
      const bool fromSink =
          sink && source && (source == sink || gst_object_has_as_ancestor(source, sink));
      if (link.Opening && !link.OpenFailed) {
        link.OpenFailed = true;
        link.OpenErrorFromSink = fromSink;
        link.OpenError = text;
        link.OpenSettled.notify_all();
      }
      const quint64 generation = link.Generation;
      Post(link, [generation, fromSink, text](TGstPlayer *p) {
        p->HandleError(generation, fromSink, text);
      });
      break;
    }
    case GST_MESSAGE_ASYNC_DONE: {
      std::lock_guard lock(link.Lock);
      if (link.Opening) {
        link.Prerolled = true;
        link.OpenSettled.notify_all();
      }
      const quint64 generation = link.Generation;
      const quint64 epoch = link.SeekEpoch;
      Post(link, [generation, epoch](TGstPlayer *p) { p->HandleAsyncDone(generation, epoch); });
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED: {
      std::lock_guard lock(link.Lock);
      const quint64 generation = link.Generation;
      Post(link, [generation](TGstPlayer *p) { p->HandleDurationChanged(generation); });
      break;
    }
    default:
      break;
    }
    return GST_BUS_DROP;
  }

  // On the sink's input: the first buffer that passes after Play means the one before it
  // (the prerolled one) has been handed to the output. An end of stream right behind the
  // prerolled buffer counts the same.
  static GstPadProbeReturn OnSinkData(GstPad *, GstPadProbeInfo *info, gpointer data) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
      GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
      if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
    }
    TGstLink &link = **static_cast<TLinkRef *>(data);
    std::lock_guard lock(link.Lock);
    if (!link.AwaitFirstBuffer) return GST_PAD_PROBE_OK;
    link.AwaitFirstBuffer = false;
    const quint64 generation = link.Generation;
    Post(link, [generation](TGstPlayer *p) { p->HandleFirstBuffer(generation); });
    return GST_PAD_PROBE_OK;
  }
};

void TGstPlayer::InitGStreamer() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  });
}

std::unique_ptr<IMediaPlayer> CreateMediaPlayer(QObject *parent) {
  TGstPlayer::InitGStreamer();
  return std::make_unique<TGstPlayer>(parent);
}

TGstPlayer::TGstPlayer(QObject *parent) : IMediaPlayer(parent) {
  InitGStreamer();
  connect(&TOutputLevel::Instance(), &TOutputLevel::Changed, this, [this] { ApplyVolume(); });
}

TGstPlayer::~TGstPlayer() { DropPipeline(); }

bool TGstPlayer::BuildPipeline(QString *errorText) {
  GstElement *playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    if (errorText) *errorText = QStringLiteral("GStreamer 的 playbin 不可用");
    return false;
  }
  gst_object_ref_sink(playbin);

  GstElement *audioSink = nullptr;
  const QByteArray description = qgetenv("SONAVEL_AUDIOSINK").trimmed();
  if (!description.isEmpty()) {
    GError *error = nullptr;
    audioSink = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    if (!audioSink) {
      if (errorText)
        *errorText = QStringLiteral("音频输出无法创建: %1")
                         .arg(GstText(error ? error->message : description.constData()));
      g_clear_error(&error);
      gst_object_unref(playbin);
      return false;
    }
    g_clear_error(&error); // a recoverable warning may come with a usable bin
  } else {
    audioSink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!audioSink) {
      if (errorText) *errorText = QStringLiteral("音频输出无法创建: autoaudiosink");
      gst_object_unref(playbin);
      return false;
    }
  }
  // Video (mpg, wmv, avi, mp4 may carry it) is neither decoded nor shown; the fakesink is a
  // second guard should a stream still reach the video side.
  GstElement *videoSink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(playbin, "flags", PlayFlagAudio | PlayFlagSoftVolume, "audio-sink", audioSink,
               nullptr);
  if (videoSink) g_object_set(playbin, "video-sink", videoSink, nullptr);

  auto pipe = std::make_unique<TPipeline>();
  pipe->Playbin = playbin;
  pipe->AudioSink = audioSink;
  pipe->Link = std::make_shared<TGstLink>();
  pipe->Link->Owner = this;
  pipe->Link->AudioSink = audioSink;

  GstBus *bus = gst_element_get_bus(playbin);
  gst_bus_set_sync_handler(bus, &TGstCallbacks::OnBusMessage, new TLinkRef(pipe->Link),
                           &DeleteLinkRef);
  gst_object_unref(bus);

  if (GstPad *pad = gst_element_get_static_pad(audioSink, "sink")) {
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &TGstCallbacks::OnSinkData, new TLinkRef(pipe->Link), &DeleteLinkRef);
    gst_object_unref(pad);
  }

  FPipe = std::move(pipe);
  FOutputBroken = false;
  return true;
}

void TGstPlayer::DropPipeline() {
  if (!FPipe) return;
  {
    std::lock_guard lock(FPipe->Link->Lock);
    FPipe->Link->Owner = nullptr;
    FPipe->Link->AwaitFirstBuffer = false;
  }
  gst_element_set_state(FPipe->Playbin, GST_STATE_NULL);
  GstBus *bus = gst_element_get_bus(FPipe->Playbin);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(FPipe->Playbin);
  FPipe.reset();
  ++FGeneration; // calls already queued from the dropped pipeline are ignored
}

void TGstPlayer::BeginGeneration() {
  ++FGeneration;
  std::lock_guard lock(FPipe->Link->Lock);
  TGstLink &link = *FPipe->Link;
  link.Generation = FGeneration;
  link.AwaitFirstBuffer = false;
  link.Opening = false;
  link.Prerolled = false;
  link.OpenFailed = false;
  link.OpenErrorFromSink = false;
  link.OpenError.clear();
}

bool TGstPlayer::Open(QString *errorText) {
  const QString path = FileName;
  // The text is the reason only; the caller names the file.
  const auto fail = [&](TErrorKind kind, const QString &reason) {
    Close();
    FLastOpenErrorKind = kind;
    if (errorText) *errorText = reason;
    return false;
  };

  FAtEnd = false;
  FLength = 0;
  FEstimatedLength = 0;
  FSeekTarget = -1;
  FHeldPosition = -1;
  FErrorReported = false;
  FMode = mpNotReady;
  if (path.isEmpty()) return fail(ekUnplayableFile, QStringLiteral("没有指定文件"));
  const QFileInfo info(path);
  if (!info.exists()) return fail(ekUnplayableFile, QStringLiteral("文件不存在"));
  if (!info.isFile()) return fail(ekUnplayableFile, QStringLiteral("不是文件"));

  if (FPipe && FOutputBroken) DropPipeline();
  if (FPipe) {
    // Reuse: stopping to READY ends the streaming threads, so every message of the old
    // file has been tagged with the old generation before the new one begins.
    gst_element_set_state(FPipe->Playbin, GST_STATE_READY);
  } else {
    QString reason;
    if (!BuildPipeline(&reason)) return fail(ekOutputBroken, reason);
  }
  BeginGeneration();

  GError *uriError = nullptr;
  gchar *uri =
      gst_filename_to_uri(QFile::encodeName(info.absoluteFilePath()).constData(), &uriError);
  if (!uri) {
    const QString reason = GstText(uriError ? uriError->message : nullptr);
    g_clear_error(&uriError);
    return fail(ekUnplayableFile, reason);
  }
  g_object_set(FPipe->Playbin, "uri", uri, nullptr);
  g_free(uri);
  ApplyVolume();

  TGstLink &link = *FPipe->Link;
  {
    std::lock_guard lock(link.Lock);
    link.Opening = true;
  }
  const GstStateChangeReturn change = gst_element_set_state(FPipe->Playbin, GST_STATE_PAUSED);
  bool failed = false;
  bool fromSink = false;
  QString reason;
  {
    std::unique_lock lock(link.Lock);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(PrerollWaitMs);
    if (change == GST_STATE_CHANGE_FAILURE) {
      // The error message normally comes before the failure; give a late one a moment.
      link.OpenSettled.wait_for(lock, std::chrono::milliseconds(200),
                                [&] { return link.OpenFailed; });
      failed = true;
    } else if (change == GST_STATE_CHANGE_ASYNC) {
      link.OpenSettled.wait_until(lock, deadline,
                                  [&] { return link.OpenFailed || link.Prerolled; });
      failed = link.OpenFailed;
    }
    link.Opening = false;
    fromSink = link.OpenErrorFromSink;
    reason = link.OpenError;
  }
  if (!failed && change == GST_STATE_CHANGE_ASYNC &&
      gst_element_get_state(FPipe->Playbin, nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
    failed = true;
  if (failed) {
    if (reason.isEmpty()) reason = QStringLiteral("无法打开");
    return fail(fromSink ? ekOutputBroken : ekUnplayableFile, reason);
  }

  // A file that prerolls without any sound (only pictures, or a damaged stream that never
  // delivers) cannot be played either.
  gint audioStreams = 0;
  g_object_get(FPipe->Playbin, "n-audio", &audioStreams, nullptr);
  if (audioStreams <= 0) return fail(ekUnplayableFile, QStringLiteral("文件中没有可播放的声音"));

  FMode = mpStopped; // an open file that has not been played yet
  if (Length() <= 0) EstimateLength(info.size());
  return true;
}

void TGstPlayer::EstimateLength(qint64 fileBytes) {
  GstTagList *tags = nullptr;
  g_signal_emit_by_name(FPipe->Playbin, "get-audio-tags", 0, &tags);
  if (!tags) return;
  guint bitrate = 0;
  if (!gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate) || bitrate == 0)
    gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate);
  gst_tag_list_unref(tags);
  if (bitrate > 0) FEstimatedLength = fileBytes * 8 * 1000 / bitrate;
}

void TGstPlayer::Play() {
  if (!FPipe) return;
  if (FAtEnd) {
    FAtEnd = false;
    SeekTo(0);
  }
  {
    std::lock_guard lock(FPipe->Link->Lock);
    FPipe->Link->AwaitFirstBuffer = true;
  }
  FHeldPosition = -1;
  gst_element_set_state(FPipe->Playbin, GST_STATE_PLAYING);
  FMode = mpPlaying;
}

void TGstPlayer::Pause() {
  if (!FPipe || FMode != mpPlaying) return;
  FHeldPosition = Position(); // the sink may take a moment to stop; the place does not move
  gst_element_set_state(FPipe->Playbin, GST_STATE_PAUSED);
  FMode = mpPaused;
}

void TGstPlayer::Resume() {
  if (!FPipe || FMode != mpPaused) return;
  FHeldPosition = -1;
  gst_element_set_state(FPipe->Playbin, GST_STATE_PLAYING);
  FMode = mpPlaying;
}

void TGstPlayer::Stop() {
  if (!FPipe || (FMode != mpPlaying && FMode != mpPaused)) return;
  if (FMode == mpPlaying) FHeldPosition = Position();
  gst_element_set_state(FPipe->Playbin, GST_STATE_PAUSED);
  FMode = mpStopped;
}

void TGstPlayer::Close() {
  DropPipeline();
  FMode = mpNotReady;
  FAtEnd = false;
  FLength = 0;
  FEstimatedLength = 0;
  FSeekTarget = -1;
  FHeldPosition = -1;
}

bool TGstPlayer::IsOpen() const { return FPipe != nullptr; }

IMediaPlayer::TMPModes TGstPlayer::Mode() const { return FPipe ? FMode : mpNotReady; }

qint64 TGstPlayer::Length() const {
  if (!FPipe) return 0;
  if (FLength <= 0) {
    gint64 ns = 0;
    if (gst_element_query_duration(FPipe->Playbin, GST_FORMAT_TIME, &ns) && ns > 0)
      FLength = ns / GST_MSECOND;
  }
  return FLength > 0 ? FLength : FEstimatedLength;
}

qint64 TGstPlayer::Position() const {
  if (!FPipe) return 0;
  const qint64 length = Length();
  if (FAtEnd) return length;
  if (FSeekTarget >= 0 && MonotonicMs() - FSeekStartedMs < SeekSettleMs) return FSeekTarget;
  if (FHeldPosition >= 0) return FHeldPosition;
  gint64 ns = 0;
  qint64 ms = 0;
  if (gst_element_query_position(FPipe->Playbin, GST_FORMAT_TIME, &ns) && ns > 0)
    ms = ns / GST_MSECOND;
  // An estimate that the sound outlasts grows with it.
  if (FLength <= 0 && FEstimatedLength > 0 && ms >= FEstimatedLength) {
    FEstimatedLength = ms + 1;
    return ms;
  }
  // Only the end of the stream reaches the length, so position == length means "ended".
  if (length > 0) ms = std::min(ms, length - 1);
  return std::max<qint64>(ms, 0);
}

bool TGstPlayer::SeekTo(qint64 ms) {
  {
    std::lock_guard lock(FPipe->Link->Lock);
    FSeekEpoch = ++FPipe->Link->SeekEpoch;
  }
  const bool ok = gst_element_seek_simple(
      FPipe->Playbin, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
      ms * GST_MSECOND);
  FSeekTarget = ok ? ms : -1;
  FSeekStartedMs = MonotonicMs();
  return ok;
}

void TGstPlayer::Seek(qint64 ms) {
  if (!FPipe) return;
  const qint64 length = Length();
  ms = std::max<qint64>(ms, 0);
  if (length > 0) ms = std::min(ms, length);
  FAtEnd = false;
  FHeldPosition = -1;
  SeekTo(ms);
}

void TGstPlayer::SetVolume(int percent) {
  FVolume = std::clamp(percent, 0, 100);
  ApplyVolume();
}

void TGstPlayer::ApplyVolume() {
  if (!FPipe) return;
  const double gain = FVolume / 100.0 * TOutputLevel::Instance().Factor();
  g_object_set(FPipe->Playbin, "volume", gain, "mute", gain <= 0.0, nullptr);
}

double TGstPlayer::AppliedVolume() const {
  if (!FPipe) return FVolume / 100.0 * TOutputLevel::Instance().Factor();
  gdouble volume = 0;
  gboolean mute = FALSE;
  g_object_get(FPipe->Playbin, "volume", &volume, "mute", &mute, nullptr);
  return mute ? 0.0 : volume;
}

void TGstPlayer::HandleEndOfStream(quint64 generation) {
  if (!IsCurrent(generation)) return;
  // At the end the length is what was played, where the pipeline could not tell it.
  gint64 ns = 0;
  if (!gst_element_query_duration(FPipe->Playbin, GST_FORMAT_TIME, &ns) || ns <= 0) {
    if (gst_element_query_position(FPipe->Playbin, GST_FORMAT_TIME, &ns) && ns > 0)
      FLength = ns / GST_MSECOND;
  }
  FAtEnd = true;
  FSeekTarget = -1;
  FHeldPosition = -1;
  FMode = mpStopped;
  gst_element_set_state(FPipe->Playbin, GST_STATE_PAUSED); // stays at the end, silent
  emit EndOfStream();
}

void TGstPlayer::HandleError(quint64 generation, bool fromSink, const QString &text) {
  // The first error is the cause; the ones behind it (upstream elements reporting that
  // their data flow stopped) would only blur its kind.
  if (!IsCurrent(generation) || FErrorReported) return;
  FErrorReported = true;
  if (fromSink) FOutputBroken = true;
  FMode = mpStopped;
  FSeekTarget = -1;
  emit Error(fromSink ? ekOutputBroken : ekUnplayableFile, text);
}

void TGstPlayer::HandleAsyncDone(quint64 generation, quint64 seekEpoch) {
  if (!IsCurrent(generation)) return;
  if (seekEpoch == FSeekEpoch) FSeekTarget = -1;
}

void TGstPlayer::HandleDurationChanged(quint64 generation) {
  if (!IsCurrent(generation) || FAtEnd) return;
  FLength = 0; // queried again on the next Length()
}

void TGstPlayer::HandleFirstBuffer(quint64 generation) {
  if (!IsCurrent(generation)) return;
  emit FirstBuffer();
}
