#include "platform/pGstPlayer.h"

#include "platform/pHeldOutput.h"
#include "platform/pOutputLevel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QStorageInfo>
#include <QThreadPool>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcPlayer, "sonavel.player", QtWarningMsg)

// playbin's GstPlayFlags (the enum is not in a public header).
constexpr guint PlayFlagAudio = 0x02;
constexpr guint PlayFlagSoftVolume = 0x10;

// How long a worker waits for a file to preroll (a slow network share); the player's thread
// never waits for it.
constexpr int PrerollWorkerWaitMs = 15000;
// How long the player, when it goes, waits for its workers.
constexpr int WorkersWaitMs = 3000;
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
  bool Retired = false; // the pipeline is being stopped: a preroll waiting for it gives up
};

using TLinkRef = std::shared_ptr<TGstLink>;

void DeleteLinkRef(gpointer data) { delete static_cast<TLinkRef *>(data); }

QString GstText(const gchar *text) { return text ? QString::fromUtf8(text) : QString(); }

// A player error as the operator reads it: what failed, in Chinese, with GStreamer's own text
// as the detail.
QString ErrorText(bool fromSink, const QString &gstText) {
  const QString what = fromSink ? QStringLiteral("声音输出设备无法使用")
                                : QStringLiteral("文件已损坏或不是可以播放的声音格式");
  return gstText.isEmpty() ? what : what + QStringLiteral("\n详细信息: ") + gstText;
}
} // namespace

struct TGstPlayer::TPipeline {
  GstElement *Playbin = nullptr;   // owned
  GstElement *AudioSink = nullptr; // owned by Playbin
  TLinkRef Link;
  // Opened without waiting (PlayWhenReady, Preload).
  enum TState { Preparing, Checking, Ready, Failed } State = Ready;
  QString Path;
  quint64 Generation = 0;
  bool PlayWhenReady = false;
  bool SwitchedOn = false; // played at least once
  bool Unsynced = false;   // its output plays samples as they come (see Unsync)
  bool Draining = false;   // its stream ended; the output plays out what it holds
  qint64 Size = -1;        // the file as prerolled: a later check compares
  qint64 Modified = 0;     // ms since the epoch
  qint64 Length = 0;       // ms
  qint64 Estimated = 0;    // ms
  bool Local = false;      // the file is on a local disk: checking it again never hangs
  TErrorKind FailKind = ekUnplayableFile;
  QString FailReason;
};

struct TGstPlayer::TPrepared {
  bool Ok = false;
  TErrorKind Kind = ekUnplayableFile;
  QString Reason;
  qint64 Size = -1, Modified = 0, Length = 0, Estimated = 0;
  bool Local = false;
};

namespace {
// The file as a player may take it: a regular file (a pipe or a device would block the
// worker that opens it for good). Its size and time of change tell a later check whether it
// is still the same file.
bool StatFile(const QString &path, qint64 &size, qint64 &modified, QString *reason) {
  if (path.isEmpty()) {
    *reason = QStringLiteral("没有指定文件");
    return false;
  }
  const QFileInfo info(path);
  if (!info.exists()) {
    *reason = QStringLiteral("文件不存在");
    return false;
  }
  if (!info.isFile()) {
    *reason = QStringLiteral("不是文件");
    return false;
  }
  size = info.size();
  modified = info.lastModified().toMSecsSinceEpoch();
  return true;
}

// An audio output (a sink with a ring buffer) of a pipeline prerolled ahead writes its samples
// as they come instead of placing them by the clock: a sound server's clock runs on while the
// prerolled stream waits, and the first samples would be placed that far into the future
// (heard as silence as long as the wait).
void Unsync(GstElement *element) {
  GObjectClass *klass = G_OBJECT_GET_CLASS(element);
  if (g_object_class_find_property(klass, "buffer-time") &&
      g_object_class_find_property(klass, "sync"))
    g_object_set(element, "sync", FALSE, nullptr);
}

void OnDeepElementAdded(GstBin *, GstBin *, GstElement *element, gpointer) { Unsync(element); }

void UnsyncAll(GstElement *element) {
  Unsync(element);
  if (!GST_IS_BIN(element)) return;
  GstIterator *it = gst_bin_iterate_recurse(GST_BIN(element));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    Unsync(GST_ELEMENT(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// The file lies on a local disk, where a look at it answers at once (a network share or a
// mount of another kind may hang).
bool OnLocalDisk(const QString &path) {
  static const QList<QByteArray> local{"ext2", "ext3",  "ext4", "xfs",   "btrfs", "f2fs",
                                       "zfs",  "tmpfs", "vfat", "exfat", "ntfs3", "overlay"};
  const QStorageInfo storage(path);
  return storage.isValid() && storage.isReady() && local.contains(storage.fileSystemType());
}

qint64 EstimatedLengthOf(GstElement *playbin, qint64 fileBytes) {
  GstTagList *tags = nullptr;
  g_signal_emit_by_name(playbin, "get-audio-tags", 0, &tags);
  if (!tags) return 0;
  guint bitrate = 0;
  if (!gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate) || bitrate == 0)
    gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate);
  gst_tag_list_unref(tags);
  return bitrate > 0 ? fileBytes * 8 * 1000 / bitrate : 0;
}
} // namespace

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
    // A sync handler that drops a message owns it: each message holds its source element,
    // so one left behind keeps the whole pipeline (and its bus's socket pair) alive.
    gst_message_unref(message);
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

TGstPlayer::TGstPlayer(QObject *parent)
    : IMediaPlayer(parent), FWorkers(std::make_unique<QThreadPool>()) {
  InitGStreamer();
  FWorkers->setMaxThreadCount(4);
  FWorkers->setExpiryTimeout(5000);
  connect(&TOutputLevel::Instance(), &TOutputLevel::Changed, this, [this] { ApplyVolume(); });
  // The output is held open from the first player on, so that the first sound is as quick to
  // start as any later one.
  HeldOutput::Hold();
}

TGstPlayer::~TGstPlayer() {
  Retire(std::move(FSpare));
  DropPipeline();
  // A worker held up by a hung file or output is left behind rather than waited for.
  if (!FWorkers->waitForDone(WorkersWaitMs)) {
    qCWarning(lcPlayer) << "player workers still busy; left behind";
    (void)FWorkers.release();
  }
}

std::unique_ptr<TGstPlayer::TPipeline> TGstPlayer::MakePipeline(QString *errorText) {
  GstElement *playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    if (errorText) *errorText = QStringLiteral("GStreamer 的 playbin 不可用");
    return nullptr;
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
      return nullptr;
    }
    g_clear_error(&error); // a recoverable warning may come with a usable bin
  } else {
    audioSink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!audioSink) {
      if (errorText) *errorText = QStringLiteral("音频输出无法创建: autoaudiosink");
      gst_object_unref(playbin);
      return nullptr;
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
  return pipe;
}

void TGstPlayer::DropPipeline() {
  Retire(std::move(FPipe));
  FGeneration = 0; // calls already queued from the dropped pipeline are ignored
}

void TGstPlayer::Retire(std::unique_ptr<TPipeline> pipe) {
  if (!pipe) return;
  {
    std::lock_guard lock(pipe->Link->Lock);
    pipe->Link->Owner = nullptr;
    pipe->Link->AwaitFirstBuffer = false;
    pipe->Link->Retired = true;
    pipe->Link->OpenSettled.notify_all();
  }
  g_object_set(pipe->Playbin, "mute", TRUE, nullptr);
  GstElement *playbin = pipe->Playbin;
  FWorkers->start([playbin] {
    gst_element_set_state(playbin, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(playbin);
  });
}

// ---------------------------------------------------------------------------------------------
// Opening without waiting
// ---------------------------------------------------------------------------------------------

void TGstPlayer::Unsynced(TPipeline &pipe) {
  pipe.Unsynced = true;
  UnsyncAll(pipe.AudioSink);
  g_signal_connect(pipe.Playbin, "deep-element-added", G_CALLBACK(&OnDeepElementAdded), nullptr);
}

void TGstPlayer::StartPrepare(TPipeline &pipe) {
  pipe.State = TPipeline::Preparing;
  pipe.Generation = ++FLastGeneration;
  {
    std::lock_guard lock(pipe.Link->Lock);
    pipe.Link->Generation = pipe.Generation;
  }
  GstElement *playbin = GST_ELEMENT(gst_object_ref(pipe.Playbin));
  TLinkRef link = pipe.Link;
  const QString path = pipe.Path;
  const quint64 generation = pipe.Generation;
  FWorkers->start([playbin, link, path, generation] {
    TPrepared result;
    const auto finish = [&] {
      gst_object_unref(playbin);
      std::lock_guard lock(link->Lock);
      TGstCallbacks::Post(
          *link, [generation, result](TGstPlayer *p) { p->HandlePrepared(generation, result); });
    };
    if (!StatFile(path, result.Size, result.Modified, &result.Reason)) return finish();
    result.Local = OnLocalDisk(path);
    GError *uriError = nullptr;
    gchar *uri = gst_filename_to_uri(QFile::encodeName(path).constData(), &uriError);
    if (!uri) {
      result.Reason = GstText(uriError ? uriError->message : nullptr);
      g_clear_error(&uriError);
      return finish();
    }
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    bool retired = false;
    {
      std::lock_guard lock(link->Lock);
      retired = link->Retired;
      link->Opening = !retired;
    }
    if (retired) return finish(); // finish takes the lock itself
    const GstStateChangeReturn change = gst_element_set_state(playbin, GST_STATE_PAUSED);
    bool failed = change == GST_STATE_CHANGE_FAILURE;
    {
      std::unique_lock lock(link->Lock);
      const auto settled = [&] { return link->OpenFailed || link->Prerolled || link->Retired; };
      if (failed)
        link->OpenSettled.wait_for(lock, std::chrono::milliseconds(200),
                                   [&] { return link->OpenFailed || link->Retired; });
      else if (change == GST_STATE_CHANGE_ASYNC &&
               !link->OpenSettled.wait_for(lock, std::chrono::milliseconds(PrerollWorkerWaitMs),
                                           settled))
        link->OpenError = QStringLiteral("打开文件超时");
      failed = failed || link->OpenFailed || link->Retired ||
               (change == GST_STATE_CHANGE_ASYNC && !link->Prerolled);
      link->Opening = false;
      result.Kind = link->OpenErrorFromSink ? ekOutputBroken : ekUnplayableFile;
      result.Reason = link->OpenError == QStringLiteral("打开文件超时")
                          ? link->OpenError
                          : ErrorText(link->OpenErrorFromSink, link->OpenError);
    }
    if (!failed && gst_element_get_state(playbin, nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
      failed = true;
    if (failed) return finish();
    gint audioStreams = 0;
    g_object_get(playbin, "n-audio", &audioStreams, nullptr);
    if (audioStreams <= 0) {
      result.Reason = QStringLiteral("文件中没有可播放的声音");
      return finish();
    }
    gint64 ns = 0;
    if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &ns) && ns > 0)
      result.Length = ns / GST_MSECOND;
    else
      result.Estimated = EstimatedLengthOf(playbin, result.Size);
    result.Ok = true;
    finish();
  });
}

void TGstPlayer::StartCheck(TPipeline &pipe) {
  pipe.State = TPipeline::Checking;
  TLinkRef link = pipe.Link;
  const QString path = pipe.Path;
  const quint64 generation = pipe.Generation;
  const qint64 size = pipe.Size, modified = pipe.Modified;
  FWorkers->start([link, path, generation, size, modified] {
    qint64 nowSize = -1, nowModified = 0;
    QString reason;
    bool same = StatFile(path, nowSize, nowModified, &reason);
    if (same && (nowSize != size || nowModified != modified)) {
      same = false;
      reason = QStringLiteral("文件在预备后已改变");
    }
    std::lock_guard lock(link->Lock);
    TGstCallbacks::Post(*link, [generation, same, reason](TGstPlayer *p) {
      p->HandleChecked(generation, same, reason);
    });
  });
}

void TGstPlayer::Preload(const QString &path) {
  HeldOutput::Hold(); // opened again when it was lost (the sound server went away)
  if (FSpare && FSpare->Path == path && FSpare->State != TPipeline::Failed) return;
  Retire(std::move(FSpare));
  auto pipe = MakePipeline(nullptr);
  if (!pipe) return;
  pipe->Path = path;
  Unsynced(*pipe);
  FSpare = std::move(pipe);
  const double gain = FVolume / 100.0 * TOutputLevel::Instance().Factor();
  g_object_set(FSpare->Playbin, "volume", gain, "mute", gain <= 0.0, nullptr);
  StartPrepare(*FSpare);
}

bool TGstPlayer::Preloaded(const QString &path) const {
  return FSpare && FSpare->Path == path && FSpare->State == TPipeline::Ready;
}

bool TGstPlayer::Opening() const {
  return FPipe && (FPipe->State == TPipeline::Preparing || FPipe->State == TPipeline::Checking);
}

void TGstPlayer::AdoptCurrent(std::unique_ptr<TPipeline> pipe) {
  FPlayedFromMs = -1;
  DropPipeline();
  FPipe = std::move(pipe);
  FGeneration = FPipe->Generation;
  FOutputBroken = false;
  ResetStreamState();
  FErrorReported = false;
  FMode = mpOpen;
  ApplyVolume();
}

void TGstPlayer::PlayWhenReady() {
  HeldOutput::Hold(); // opened again when it was lost (the sound server went away)
  const QString path = FileName;
  if (FSpare && FSpare->Path == path && FSpare->State == TPipeline::Ready) {
    // Prerolled ahead: only the check that it is still the same file remains. On a local disk
    // that look answers at once, so it is taken here and the sound switched on without a
    // worker between the call and the sound (each hand-over waits for a thread to be woken,
    // which on a busy machine costs milliseconds); elsewhere, or when the file changed, the
    // check runs on a worker.
    std::unique_ptr<TPipeline> pipe = std::move(FSpare);
    pipe->PlayWhenReady = true;
    qint64 size = -1, modified = 0;
    QString reason;
    const bool same = pipe->Local && StatFile(path, size, modified, &reason) &&
                      size == pipe->Size && modified == pipe->Modified;
    AdoptCurrent(std::move(pipe));
    if (same) {
      FLength = FPipe->Length;
      FEstimatedLength = FPipe->Estimated;
      SwitchOn(true);
      return;
    }
    StartCheck(*FPipe);
    return;
  }
  if (FSpare && FSpare->Path == path && FSpare->State == TPipeline::Preparing) {
    // Still prerolling: it plays the moment it is ready.
    std::unique_ptr<TPipeline> pipe = std::move(FSpare);
    pipe->PlayWhenReady = true;
    AdoptCurrent(std::move(pipe));
    return;
  }
  QString reason;
  auto pipe = MakePipeline(&reason);
  if (!pipe) {
    DropPipeline();
    FMode = mpNotReady;
    FLastOpenErrorKind = ekOutputBroken;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit OpenFailed(ekOutputBroken, reason); }, Qt::QueuedConnection);
    return;
  }
  pipe->Path = path;
  pipe->PlayWhenReady = true;
  Unsynced(*pipe);
  StartPrepare(*pipe);
  AdoptCurrent(std::move(pipe));
}

void TGstPlayer::HandlePrepared(quint64 generation, const TPrepared &result) {
  TPipeline *pipe = nullptr;
  if (FPipe && FPipe->Generation == generation) pipe = FPipe.get();
  if (FSpare && FSpare->Generation == generation) pipe = FSpare.get();
  if (!pipe || pipe->State != TPipeline::Preparing) return;
  pipe->Size = result.Size;
  pipe->Modified = result.Modified;
  pipe->Length = result.Length;
  pipe->Estimated = result.Estimated;
  pipe->Local = result.Local;
  if (!result.Ok) {
    pipe->State = TPipeline::Failed;
    pipe->FailKind = result.Kind;
    pipe->FailReason = result.Reason;
    if (pipe == FSpare.get()) {
      // A spare whose output failed is of no use; one whose file failed says so at its start.
      if (result.Kind == ekOutputBroken) Retire(std::move(FSpare));
      return;
    }
    FailOpen(result.Kind, result.Reason);
    return;
  }
  pipe->State = TPipeline::Ready;
  if (pipe == FPipe.get()) {
    FLength = result.Length;
    FEstimatedLength = result.Estimated;
    if (FMode == mpOpen) FMode = mpStopped;
    if (pipe->PlayWhenReady) SwitchOn();
  }
}

void TGstPlayer::HandleChecked(quint64 generation, bool same, const QString &reason) {
  qCDebug(lcPlayer) << "checked" << generation << same << reason;
  if (!FPipe || FPipe->Generation != generation || FPipe->State != TPipeline::Checking) return;
  if (same) {
    FPipe->State = TPipeline::Ready;
    FLength = FPipe->Length;
    FEstimatedLength = FPipe->Estimated;
    if (FMode == mpOpen) FMode = mpStopped;
    if (FPipe->PlayWhenReady) SwitchOn();
    return;
  }
  qCDebug(lcPlayer) << "prerolled file no longer the same:" << FPipe->Path << reason;
  if (reason == QStringLiteral("文件在预备后已改变") && FPipe->PlayWhenReady) {
    // Changed since the preroll: opened anew.
    FileName = FPipe->Path;
    PlayWhenReady();
    return;
  }
  FailOpen(ekUnplayableFile, reason);
}

void TGstPlayer::FailOpen(TErrorKind kind, const QString &reason) {
  qCDebug(lcPlayer) << "open failed" << FileName << reason;
  DropPipeline();
  FMode = mpNotReady;
  FLastOpenErrorKind = kind;
  if (kind == ekOutputBroken) {
    FOutputBroken = true;
    HeldOutput::Lost();
  }
  emit OpenFailed(kind, reason);
}

void TGstPlayer::SwitchOn(bool reportLater) {
  qCDebug(lcPlayer) << "switch on" << FPipe->Path;
  FPipe->PlayWhenReady = false;
  FPipe->SwitchedOn = true;
  {
    std::lock_guard lock(FPipe->Link->Lock);
    FPipe->Link->AwaitFirstBuffer = true;
  }
  FHeldPosition = -1;
  gst_element_set_state(FPipe->Playbin, GST_STATE_PLAYING);
  FMode = mpPlaying;
  FPlayedFromMs = MonotonicMs();
  FPlayedFromPos = 0;
  if (!reportLater) {
    emit Started();
    return;
  }
  // Switched on within PlayWhenReady: its report comes from the event loop, as every other.
  const quint64 generation = FGeneration;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        if (IsCurrent(generation)) emit Started();
      },
      Qt::QueuedConnection);
}

void TGstPlayer::Play() {
  if (!FPipe) return;
  if (FPipe->State != TPipeline::Ready) {
    if (FPipe->State != TPipeline::Failed) FPipe->PlayWhenReady = true;
    return;
  }
  FPipe->SwitchedOn = true;
  FPipe->Draining = false;
  FPlayedFromMs = -1;
  if (FAtEnd) {
    FAtEnd = false;
    SeekTo(0);
    FPlayedFromMs = MonotonicMs(); // played again from its beginning
    FPlayedFromPos = 0;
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
  if (FPipe && FPipe->PlayWhenReady) {
    FPlayedFromMs = -1;
    // Not yet sounding: it waits, paused, for Resume.
    FPipe->PlayWhenReady = false;
    FMode = mpPaused;
    return;
  }
  if (!FPipe || FMode != mpPlaying) {
    FPlayedFromMs = -1;
    return;
  }
  // An unsynchronised output has been handed more than it has played: the stream goes on
  // from what was heard, not from what was handed over (the output lets the rest go).
  // What the pipeline reports is not always ahead of what was heard, so the heard place is
  // taken whenever it is known.
  qint64 heard = HeardPosition();
  if (const qint64 length = Length(); heard >= 0 && length > 0) heard = std::min(heard, length - 1);
  FPlayedFromMs = -1;
  FHeldPosition = Position(); // the sink may take a moment to stop; the place does not move
  gst_element_set_state(FPipe->Playbin, GST_STATE_PAUSED);
  if (heard >= 0 && SeekTo(heard)) {
    // Prerolled again there while it waits (the flush drops what the output still held).
    FHeldPosition = heard;
    FResumeFrom = heard;
  }
  FMode = mpPaused;
}

qint64 TGstPlayer::HeardPosition() const {
  if (!FPipe || !FPipe->Unsynced || FPlayedFromMs < 0) return -1;
  return FPlayedFromPos + (MonotonicMs() - FPlayedFromMs);
}

void TGstPlayer::Resume() {
  FPlayedFromMs = -1;
  if (!FPipe || FMode != mpPaused) return;
  if (!FPipe->SwitchedOn) {
    FPipe->PlayWhenReady = true;
    FMode = mpOpen;
    if (FPipe->State == TPipeline::Ready) SwitchOn();
    return;
  }
  FHeldPosition = -1;
  gst_element_set_state(FPipe->Playbin, GST_STATE_PLAYING);
  FMode = mpPlaying;
  if (FResumeFrom >= 0) {
    // Goes on where it was heard last, prerolled there by Pause.
    FPlayedFromMs = MonotonicMs();
    FPlayedFromPos = FResumeFrom;
    FResumeFrom = -1;
  }
}

void TGstPlayer::Stop() {
  FPlayedFromMs = -1;
  if (FPipe && !FPipe->SwitchedOn) {
    FPipe->PlayWhenReady = false;
    FMode = mpStopped;
    return;
  }
  if (!FPipe || (FMode != mpPlaying && FMode != mpPaused)) return;
  if (FMode == mpPlaying) FHeldPosition = Position();
  gst_element_set_state(FPipe->Playbin, GST_STATE_PAUSED);
  FMode = mpStopped;
}

void TGstPlayer::ResetStreamState() {
  FResumeFrom = -1;
  FAtEnd = false;
  FLength = 0;
  FEstimatedLength = 0;
  FSeekTarget = -1;
  FHeldPosition = -1;
}

void TGstPlayer::Close() {
  FPlayedFromMs = -1;
  DropPipeline();
  FMode = mpNotReady;
  ResetStreamState();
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
  // An unsynchronised output is handed sound ahead of what it plays: the place is what was
  // heard, which the handed-over position bounds.
  if (const qint64 heard = HeardPosition(); heard >= 0) ms = std::min(ms, heard);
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
  FPlayedFromMs = -1;
  if (!FPipe || FPipe->State != TPipeline::Ready) return;
  const qint64 length = Length();
  ms = std::max<qint64>(ms, 0);
  if (length > 0) ms = std::min(ms, length);
  FAtEnd = false;
  FHeldPosition = -1;
  FResumeFrom = -1;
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
  // An unsynchronised output reports the end when its last sound was handed over, not heard:
  // the end is reported once it has been played out.
  if (FPipe->Unsynced && !FPipe->Draining && FPlayedFromMs >= 0) {
    // What was handed over since the sound was switched on, less what has been heard since.
    gint64 ns = 0;
    const qint64 end = gst_element_query_position(FPipe->Playbin, GST_FORMAT_TIME, &ns) && ns > 0
                           ? ns / GST_MSECOND
                           : Length();
    const qint64 queued =
        std::clamp<qint64>(end - FPlayedFromPos - (MonotonicMs() - FPlayedFromMs), 0, 2000);
    if (queued > 0) {
      FPipe->Draining = true;
      QTimer::singleShot(int(queued), this, [this, generation] { HandleEndOfStream(generation); });
      return;
    }
  }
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
  if (FSpare && FSpare->Generation == generation && FSpare->State == TPipeline::Ready) {
    // The prerolled spare broke (its output went away): it is of no use any more.
    Retire(std::move(FSpare));
    return;
  }
  if (!IsCurrent(generation) || FErrorReported) return;
  // An error while the file prerolls is the worker's to report (OpenFailed).
  if (FPipe->State == TPipeline::Preparing) return;
  FErrorReported = true;
  if (fromSink) {
    FOutputBroken = true;
    HeldOutput::Lost();
  }
  FMode = mpStopped;
  FSeekTarget = -1;
  emit Error(fromSink ? ekOutputBroken : ekUnplayableFile, ErrorText(fromSink, text));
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
