/*
 * Decodes a media file to mono signed 16-bit samples at the caller's rate: uridecodebin feeds
 * audioconvert, audioresample and a caps filter into an appsink, and the calling thread pulls from
 * that sink. The decoder's pad callbacks run on streaming threads and report to the pulling loop
 * through TDecoder's two flags. The loop ends on end of stream, a bus error, a file without sound,
 * cancellation, the sample limit or a stalled decoder.
 */
#include "platform/pGstDecode.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

namespace {
// Each pull waits at most this long, so cancellation and bus errors are checked about ten times a
// second while the decoder is quiet.
constexpr GstClockTime kPullStep = 100 * GST_MSECOND;
// A decoder that gives nothing for this long (and reports neither an end nor an error) is
// taken as stuck.
constexpr int kIdleLimitMs = 15000;

QString TakeError(GError *error) {
  QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
  if (error) g_error_free(error);
  return text;
}

struct TDecoder {
  GstElement *Pipeline = nullptr;
  GstElement *Convert = nullptr; // owned by the pipeline
  // The decoder's streaming threads write these flags and the pulling loop reads them, hence
  // atomic.
  std::atomic<bool> SoundLinked{false};
  std::atomic<bool> NoMorePads{false};

  // Setting the NULL state before the unref stops the streaming threads, which reach this object
  // through the callbacks.
  ~TDecoder() {
    if (!Pipeline) return;
    gst_element_set_state(Pipeline, GST_STATE_NULL);
    gst_object_unref(Pipeline);
  }

  // On a streaming thread: the first sound stream goes to the converter, every other stream
  // into a sink of its own that drops it, so it neither blocks nor fails the pipeline.
  static void PadAdded(GstElement *, GstPad *pad, gpointer data) {
    auto *d = static_cast<TDecoder *>(data);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    bool sound = false;
    if (caps && gst_caps_get_size(caps) > 0)
      sound = g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    if (sound) {
      GstPad *sink = gst_element_get_static_pad(d->Convert, "sink");
      // Only the first sound stream takes the converter; a later one finds the converter's pad
      // linked and goes to a fakesink.
      const bool free = !gst_pad_is_linked(sink);
      if (free && gst_pad_link(pad, sink) == GST_PAD_LINK_OK) d->SoundLinked = true;
      gst_object_unref(sink);
      if (free) return;
    }
    GstElement *drop = gst_element_factory_make("fakesink", nullptr);
    if (!drop) return;
    // The sink neither syncs to the clock nor waits for preroll, so the dropped stream never holds
    // up the pipeline.
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(d->Pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    GstPad *sink = gst_element_get_static_pad(drop, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
  }

  static void NoMorePadsReached(GstElement *, gpointer data) {
    static_cast<TDecoder *>(data)->NoMorePads = true;
  }
};

bool Fail(QString *errorText, const QString &text) {
  if (errorText) *errorText = text;
  return false;
}
} // namespace

bool DecodeAudioFile(const QString &fileName, int sampleRate, std::vector<int16_t> *samples,
                     QString *errorText, qint64 maxSamples,
                     const std::function<bool()> &cancelled) {
  samples->clear();
  if (sampleRate <= 0) return Fail(errorText, QStringLiteral("Invalid sample rate"));
  const QFileInfo info(fileName);
  if (!info.isFile()) return Fail(errorText, QStringLiteral("%1 does not exist").arg(fileName));
  if (!gst_is_initialized()) {
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) return Fail(errorText, TakeError(error));
  }

  TDecoder d;
  d.Pipeline = gst_pipeline_new(nullptr);
  // Takes ownership of the floating reference, which TDecoder's destructor releases.
  gst_object_ref_sink(d.Pipeline);
  GstElement *source = gst_element_factory_make("uridecodebin", nullptr);
  GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
  GstElement *resample = gst_element_factory_make("audioresample", nullptr);
  GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement *sink = gst_element_factory_make("appsink", nullptr);
  if (!source || !convert || !resample || !filter || !sink) {
    for (GstElement *e : {source, convert, resample, filter, sink})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    return Fail(errorText, QStringLiteral("GStreamer's decoding elements are not installed"));
  }
  d.Convert = convert;
  // From here the pipeline owns the elements, so TDecoder's destructor cleans up every early
  // return.
  gst_bin_add_many(GST_BIN(d.Pipeline), source, convert, resample, filter, sink, nullptr);

  gchar *uri = gst_filename_to_uri(QFile::encodeName(info.absoluteFilePath()).constData(), nullptr);
  if (!uri) return Fail(errorText, QStringLiteral("Cannot read %1").arg(fileName));
  g_object_set(source, "uri", uri, nullptr);
  g_free(uri);
  // No random dither: the same file gives the same samples.
  g_object_set(convert, "dithering", 0, nullptr);
  GstAudioInfo format;
  // Mono S16 at the asked rate; audioconvert mixes the channels down and audioresample changes the
  // rate to meet it.
  gst_audio_info_set_format(&format, GST_AUDIO_FORMAT_S16, sampleRate, 1, nullptr);
  GstCaps *caps = gst_audio_info_to_caps(&format);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  // With no clock sync, decoding runs as fast as it can; at most 64 buffers queue before the
  // decoder waits for the loop.
  g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, "max-buffers", 64u, nullptr);
  if (!gst_element_link_many(convert, resample, filter, sink, nullptr))
    return Fail(errorText, QStringLiteral("Cannot build the decoder"));
  // The callbacks get the address of the local TDecoder, which stays valid until its destructor
  // stops the pipeline.
  g_signal_connect(source, "pad-added", G_CALLBACK(&TDecoder::PadAdded), &d);
  g_signal_connect(source, "no-more-pads", G_CALLBACK(&TDecoder::NoMorePadsReached), &d);

  if (gst_element_set_state(d.Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return Fail(errorText, QStringLiteral("Cannot decode %1").arg(fileName));

  GstBus *bus = gst_element_get_bus(d.Pipeline);
  struct TBusRef {
    GstBus *Bus;
    ~TBusRef() { gst_object_unref(Bus); }
  } busRef{bus};
  GstAppSink *appSink = GST_APP_SINK(sink);
  int idleMs = 0;
  for (;;) {
    if (cancelled && cancelled()) return Fail(errorText, QStringLiteral("Cancelled"));
    if (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError *error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      gst_message_unref(message);
      samples->clear();
      return Fail(errorText,
                  QStringLiteral("Cannot decode %1: %2").arg(fileName, TakeError(error)));
    }
    if (d.NoMorePads && !d.SoundLinked) {
      samples->clear();
      return Fail(errorText, QStringLiteral("%1 holds no sound").arg(fileName));
    }
    GstSample *sample = gst_app_sink_try_pull_sample(appSink, kPullStep);
    if (!sample) {
      if (gst_app_sink_is_eos(appSink)) break;
      // At 100 ms per empty pull, 150 empty pulls bring idleMs to 15000, which is still allowed;
      // the 151st, at 15100, fails.
      idleMs += int(kPullStep / GST_MSECOND);
      if (idleMs > kIdleLimitMs) {
        samples->clear();
        return Fail(errorText, QStringLiteral("Decoding %1 does not progress").arg(fileName));
      }
      continue;
    }
    idleMs = 0;
    if (GstBuffer *buffer = gst_sample_get_buffer(sample)) {
      GstMapInfo map;
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto *data = reinterpret_cast<const int16_t *>(map.data);
        qint64 count = qint64(map.size / sizeof(int16_t));
        // Clamps to the room left: with maxSamples 1000 and 900 samples held, a 400-sample buffer
        // adds only 100.
        if (maxSamples >= 0) count = std::min(count, maxSamples - qint64(samples->size()));
        samples->insert(samples->end(), data, data + count);
        gst_buffer_unmap(buffer, &map);
      }
    }
    gst_sample_unref(sample);
    // The limit is reached, so the rest of the file is never decoded.
    if (maxSamples >= 0 && qint64(samples->size()) >= maxSamples) break;
  }
  return true;
}
