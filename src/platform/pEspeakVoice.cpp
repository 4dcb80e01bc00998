/*
 * Turns text into speech with espeak-ng on one dedicated engine thread and plays it or writes it
 * through GStreamer PCM sinks. TEspeakVoice keeps its settings under FLock, builds a TSynthJob for
 * each Speak or SpeakToFile and submits it to the TSynthEngine singleton. The engine runs every
 * espeak-ng call itself, synthesises queued jobs one segment at a time in round-robin order, and
 * hands samples to each job's sink from the OnSynth callback. Speeches made since the last
 * Disconnect share a TVoiceInstance, which chains them through After so each waits for the one
 * before, and which Pause, Resume, Purge and SetVolume reach.
 */
#include "platform/pEspeakVoice.h"

#include "platform/pGstPcm.h"

#include <QByteArray>
#include <QHash>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

// One text to synthesise into one sink. Text, Offset and the sink's pushes belong to the
// synthesis thread; the flags may be read and set from anywhere.
struct TSynthJob {
  QString Text;
  // Index in Text where the next segment starts. NextSegment advances it, and Offset equal to
  // Text.size() means the text is used up.
  qsizetype Offset = 0;
  QByteArray VoiceId; // espeak-ng identifier, e.g. "sit/cmn-Latn-pinyin"
  TVoiceToken Voice;  // the catalogue entry, as the text filter sees it
  TSpeechTextFilter Filter;
  std::shared_ptr<std::atomic<int>> Wpm; // shared with the voice instance: live rate changes
  std::shared_ptr<TPcmSink> Sink;
  std::shared_ptr<TGstPcmPlayer> Player; // the sink when it is a player (kept until played out)
  std::weak_ptr<TGstPcmPlayer> After;    // the speech queued before this one on its instance
  // Set by Purge, by a SpeakToFile cancel or by the engine; OnSynth then stops espeak-ng's current
  // synthesis and the engine drops the job.
  std::atomic<bool> Cancelled{false};
  std::atomic<int> Progress{0}; // 0..100 of the text synthesised
  // Set once the engine is through with the job, whether it finished, was aborted or was
  // cancelled.
  std::atomic<bool> Synthesized{false};
};

// One "SpVoice" instance: the speeches made since the last Disconnect. Pause, Resume and
// Purge reach only these.
struct TVoiceInstance {
  std::mutex M;
  // Read by Speak for each new player, so speech started while paused starts paused.
  bool Paused = false;
  // Shared with every job of this instance. SetRate stores into it and the engine reads it before
  // each segment, so a rate change applies from the next segment.
  std::shared_ptr<std::atomic<int>> Wpm;
  struct TEntry {
    std::weak_ptr<TGstPcmPlayer> Player;
    std::weak_ptr<TSynthJob> Job;
  };
  // Weak references, so this list keeps no player or job alive; Prune drops entries whose player
  // is gone or done.
  std::vector<TEntry> Entries;
  // The newest player, kept even after Prune; the next Speak uses it as its job's After.
  std::weak_ptr<TGstPcmPlayer> Last;

  // Removes entries whose player has expired or reports IsDone; an entry's job is not consulted.
  void Prune() { // M held
    std::erase_if(Entries, [](const TEntry &e) {
      const auto player = e.Player.lock();
      return !player || player->IsDone();
    });
  }
};

namespace {
constexpr qsizetype kSegmentChars = 400; // synthesised in one go; a sentence or a few
constexpr int kChunkMs = 50;             // size of the PCM pieces espeak-ng hands over
constexpr qint64 kIdlePollMs = 20;       // how often a waiting engine looks at its sinks
// Words per minute at rate 0; kMinWpm and kMaxWpm are the values for rate -10 and +10 in
// RateToWordsPerMinute.
constexpr int kNormalWpm = 175;
constexpr int kMinWpm = 80;
constexpr int kMaxWpm = 450;

// One voice as espeak-ng lists it: display name, identifier path and main language code.
struct TEngineVoice {
  QString Name;
  QByteArray Identifier;
  QString Language;
};

// espeak-ng's plain Mandarin voice reads Chinese characters by English letter rules.
const char *const kExcludedVoices[] = {"cmn"};
// The voices that read Chinese text, in catalogue order, by their identifier's file name.
struct TChineseVoice {
  const char *File;
  const char *Description;
};
// Matched against the lower-case FileNameOf an identifier, so a file name found in several folders
// yields several entries.
const TChineseVoice kChineseVoices[] = {
    {"cmn-latn-pinyin", "普通话"},
    {"yue", "粤语"},
    {"yue-latn-jyutping", "粤语(粤拼)"},
};

// The Chinese names of the languages of espeak-ng's voices, by language code (sorted).
struct TLanguageName {
  const char *Code;
  const char16_t *Name;
};
// Must stay in ascending strcmp order of Code, because ChineseLanguageName binary-searches it.
const TLanguageName kLanguageNames[] = {
    {"af", u"南非荷兰语"},
    {"am", u"阿姆哈拉语"},
    {"an", u"阿拉贡语"},
    {"ar", u"阿拉伯语"},
    {"as", u"阿萨姆语"},
    {"az", u"阿塞拜疆语"},
    {"ba", u"巴什基尔语"},
    {"be", u"白俄罗斯语"},
    {"bg", u"保加利亚语"},
    {"bn", u"孟加拉语"},
    {"bpy", u"比什努普莱利亚语"},
    {"bs", u"波斯尼亚语"},
    {"ca", u"加泰罗尼亚语"},
    {"chr", u"切罗基语"},
    {"cmn", u"普通话"},
    {"cs", u"捷克语"},
    {"cv", u"楚瓦什语"},
    {"cy", u"威尔士语"},
    {"da", u"丹麦语"},
    {"de", u"德语"},
    {"el", u"希腊语"},
    {"en", u"英语"},
    {"eo", u"世界语"},
    {"es", u"西班牙语"},
    {"et", u"爱沙尼亚语"},
    {"eu", u"巴斯克语"},
    {"fa", u"波斯语"},
    {"fi", u"芬兰语"},
    {"fr", u"法语"},
    {"ga", u"爱尔兰语"},
    {"gd", u"苏格兰盖尔语"},
    {"gn", u"瓜拉尼语"},
    {"grc", u"古希腊语"},
    {"gu", u"古吉拉特语"},
    {"hak", u"客家话"},
    {"haw", u"夏威夷语"},
    {"he", u"希伯来语"},
    {"hi", u"印地语"},
    {"hr", u"克罗地亚语"},
    {"ht", u"海地克里奥尔语"},
    {"hu", u"匈牙利语"},
    {"hy", u"亚美尼亚语"},
    {"hyw", u"西亚美尼亚语"},
    {"ia", u"国际语"},
    {"id", u"印度尼西亚语"},
    {"io", u"伊多语"},
    {"is", u"冰岛语"},
    {"it", u"意大利语"},
    {"ja", u"日语"},
    {"jbo", u"逻辑语"},
    {"ka", u"格鲁吉亚语"},
    {"kk", u"哈萨克语"},
    {"kl", u"格陵兰语"},
    {"kn", u"卡纳达语"},
    {"ko", u"韩语"},
    {"kok", u"孔卡尼语"},
    {"ku", u"库尔德语"},
    {"ky", u"柯尔克孜语"},
    {"la", u"拉丁语"},
    {"lb", u"卢森堡语"},
    {"lfn", u"新共同语"},
    {"lt", u"立陶宛语"},
    {"ltg", u"拉特加莱语"},
    {"lv", u"拉脱维亚语"},
    {"mi", u"毛利语"},
    {"mk", u"马其顿语"},
    {"ml", u"马拉雅拉姆语"},
    {"mr", u"马拉地语"},
    {"ms", u"马来语"},
    {"mt", u"马耳他语"},
    {"my", u"缅甸语"},
    {"nb", u"挪威语"},
    {"nci", u"古典纳瓦特尔语"},
    {"ne", u"尼泊尔语"},
    {"nl", u"荷兰语"},
    {"nog", u"诺盖语"},
    {"om", u"奥罗莫语"},
    {"or", u"奥里亚语"},
    {"pa", u"旁遮普语"},
    {"pap", u"帕皮阿门托语"},
    {"piqd", u"克林贡语"},
    {"pl", u"波兰语"},
    {"pt", u"葡萄牙语"},
    {"py", u"派森语"},
    {"qdb", u"迪弗语"},
    {"qu", u"克丘亚语"},
    {"quc", u"基切语"},
    {"qya", u"昆雅语"},
    {"ro", u"罗马尼亚语"},
    {"ru", u"俄语"},
    {"sd", u"信德语"},
    {"shn", u"掸语"},
    {"si", u"僧伽罗语"},
    {"sjn", u"辛达林语"},
    {"sk", u"斯洛伐克语"},
    {"sl", u"斯洛文尼亚语"},
    {"smj", u"鲁莱萨米语"},
    {"sq", u"阿尔巴尼亚语"},
    {"sr", u"塞尔维亚语"},
    {"sv", u"瑞典语"},
    {"sw", u"斯瓦希里语"},
    {"ta", u"泰米尔语"},
    {"te", u"泰卢固语"},
    {"th", u"泰语"},
    {"tk", u"土库曼语"},
    {"tn", u"茨瓦纳语"},
    {"tr", u"土耳其语"},
    {"tt", u"鞑靼语"},
    {"ug", u"维吾尔语"},
    {"uk", u"乌克兰语"},
    {"ur", u"乌尔都语"},
    {"uz", u"乌兹别克语"},
    {"vi", u"越南语"},
    {"yue", u"粤语"},
};

// The Chinese name of a language code ("en-us" -> 英语); empty when the code is not listed.
QString ChineseLanguageName(const QString &language) {
  // Only the part before the first '-' is looked up, lower-cased: "en-us" and "EN" both find en.
  const QByteArray code = language.section(u'-', 0, 0).toLower().toLatin1();
  const auto *end = std::end(kLanguageNames);
  // lower_bound gives the first entry not less than code, and the equality test then rejects a
  // mere neighbour; for example "zz" ends at end and gives an empty name.
  const auto *it = std::lower_bound(
      std::begin(kLanguageNames), end, code,
      [](const TLanguageName &n, const QByteArray &c) { return qstrcmp(n.Code, c) < 0; });
  return it != end && code == it->Code ? QString::fromUtf16(it->Name) : QString();
}

// False for text made only of whitespace, control characters and NULs; such text is never
// synthesised.
bool HasSpeech(QStringView text) {
  for (QChar c : text)
    if (!c.isSpace() && c.category() != QChar::Other_Control && !c.isNull()) return true;
  return false;
}

// Full-width 。！？；, the ellipsis and a line feed always end a sentence. ASCII . ! ? ; end one only
// when whitespace follows, so "3.5" is not split and neither is a stop at the very end.
bool IsSentenceEnd(QStringView text, qsizetype i) {
  const QChar c = text[i];
  switch (c.unicode()) {
  case u'\x3002': // 。
  case u'\xFF01': // ！
  case u'\xFF1F': // ？
  case u'\xFF1B': // ；
  case u'\x2026': // …
  case u'\n':
    return true;
  case u'.':
  case u'!':
  case u'?':
  case u';':
    return i + 1 < text.size() && text[i + 1].isSpace();
  default:
    return false;
  }
}

bool IsPauseMark(QChar c) {
  return c.isSpace() || c == u'\xFF0C' /* ， */ || c == u'\x3001' /* 、 */ || c == u',';
}

// Characters a hard cut must not separate: a date, a time, a number, a word.
bool IsTokenChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'\xFF10' && u <= u'\xFF19') || u == u':' ||
         u == u'\xFF1A' || u == u'-' || u == u'/' || u == u'.' || u == u'%' ||
         (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The next piece of text to synthesise: up to kSegmentChars, ending after a sentence if
// there is one, else after a pause mark, else at a place that splits no token.
QString NextSegment(const QString &text, qsizetype *offset) {
  // When at most 400 characters remain, they are taken whole and offset moves to the end.
  const qsizetype start = *offset;
  const qsizetype n = text.size();
  if (n - start <= kSegmentChars) {
    *offset = n;
    return text.mid(start);
  }
  const QStringView view(text);
  const qsizetype limit = start + kSegmentChars;
  // Cuts are searched only from 100 to 399 characters after start, so every segment except the
  // last holds at least 100 characters.
  const qsizetype floor = start + kSegmentChars / 4;
  qsizetype cut = -1;
  // Sentence ends win over pause marks even when a pause mark lies nearer the limit; the second
  // scan runs only if the first found nothing.
  for (qsizetype i = limit - 1; i >= floor && cut < 0; --i)
    if (IsSentenceEnd(view, i)) cut = i + 1;
  for (qsizetype i = limit - 1; i >= floor && cut < 0; --i)
    if (IsPauseMark(view[i])) cut = i + 1;
  // Hard cut: step back from the limit while the characters on both sides belong to a token, so a
  // window ending inside "12:30" is cut before the 1. If the token reaches back to floor, the cut
  // stays at the limit.
  if (cut < 0) {
    cut = limit;
    while (cut > floor && IsTokenChar(view[cut - 1]) && IsTokenChar(view[cut]))
      --cut;
    if (cut <= floor) cut = limit;
    // view[cut] exists because more than 400 characters remain; stepping back keeps a surrogate
    // pair in one segment.
    if (view[cut].isLowSurrogate()) --cut;
  }
  *offset = cut;
  return text.mid(start, cut - start);
}

// The last path component, lower-cased: "sit/cmn-Latn-pinyin" gives "cmn-latn-pinyin". With no
// slash, lastIndexOf returns -1 and the whole identifier is used.
QString FileNameOf(const QByteArray &identifier) {
  const qsizetype slash = identifier.lastIndexOf('/');
  return QString::fromUtf8(identifier.mid(slash + 1)).toLower();
}

// Captures espeak-ng's printed message through a memory stream; if that yields nothing, it falls
// back to the short message for the status code.
QString StatusText(espeak_ng_STATUS status, espeak_ng_ERROR_CONTEXT context) {
  char *buffer = nullptr;
  size_t length = 0;
  QString text;
  if (FILE *out = open_memstream(&buffer, &length)) {
    espeak_ng_PrintStatusCodeMessage(status, out, context);
    std::fclose(out);
    text = QString::fromLocal8Bit(buffer, qsizetype(length)).trimmed();
    std::free(buffer);
  }
  if (text.isEmpty()) {
    char message[512] = {};
    espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
    text = QString::fromLocal8Bit(message).trimmed();
  }
  return text;
}

// The one owner of espeak-ng in the process: a thread that runs engine calls and
// synthesises the queued jobs a segment at a time, round robin, each only while its sink
// wants more audio.
class TSynthEngine {
public:
  // A function-local static: the engine thread starts on the first Start, Phonemes or Submit and
  // is joined by the destructor at process exit.
  static TSynthEngine &Instance() {
    static TSynthEngine engine;
    return engine;
  }

  struct TStart {
    bool Ok = false;
    QString Error;
    int SampleRate = 0;
    QList<TEngineVoice> Voices;
  };

  // Blocks the caller until the engine thread has run DoStart.
  TStart Start(const QByteArray &dataPath) {
    return Call<TStart>([this, dataPath] { return DoStart(dataPath); });
  }

  QString Phonemes(const QByteArray &voiceId, const QString &text) {
    return Call<QString>([this, voiceId, text] { return DoPhonemes(voiceId, text); });
  }

  // Queues the job and wakes the thread. The caller returns at once and follows the job through
  // its flags and its sink.
  void Submit(std::shared_ptr<TSynthJob> job) {
    {
      std::lock_guard lock(FM);
      FJobs.push_back(std::move(job));
    }
    FCv.notify_all();
  }

  TSynthEngine(const TSynthEngine &) = delete;
  TSynthEngine &operator=(const TSynthEngine &) = delete;

private:
  TSynthEngine() : FThread([this] { Run(); }) {}

  // Sets FStopping and joins; on its way out the thread aborts the remaining jobs and stops the
  // retained players.
  ~TSynthEngine() {
    {
      std::lock_guard lock(FM);
      FStopping = true;
    }
    FCv.notify_all();
    FThread.join();
  }

  // Runs function on the engine thread and blocks until it returns. Capturing task by reference
  // holds because result.get() keeps this frame alive until the task has run. Calling it from the
  // engine thread itself would wait forever on its own queue.
  template <class R> R Call(std::function<R()> function) {
    std::packaged_task<R()> task(std::move(function));
    std::future<R> result = task.get_future();
    {
      std::lock_guard lock(FM);
      FTasks.emplace_back([&task] { task(); });
    }
    FCv.notify_all();
    return result.get();
  }

  // espeak-ng's synthesis callback, run on the engine thread inside espeak_ng_Synthesize.
  // Returning 1 stops the synthesis, which happens when the job is cancelled or its sink refuses
  // the samples.
  static int OnSynth(short *samples, int count, espeak_EVENT *) {
    TSynthJob *job = sCurrentJob;
    if (!job || job->Cancelled) return 1; // abort this synthesis
    if (samples && count > 0 && !job->Sink->Push(samples, count)) return 1;
    return 0;
  }

  // espeak-ng is loaded once per process: its espeak_ng_Terminate can hang on its own
  // internal thread, so it is never unloaded, and a failed load may simply be retried.
  TStart DoStart(const QByteArray &dataPath) {
    TStart result;
    // A second Start with a different data path fails instead of reloading; the same path only
    // lists the voices again.
    if (FInitialized && dataPath != FDataPath) {
      result.Error = QStringLiteral("espeak-ng is already loaded from %1")
                         .arg(FDataPath.isEmpty() ? QStringLiteral("its default folder")
                                                  : QString::fromLocal8Bit(FDataPath));
      return result;
    }
    if (!FInitialized) {
      // An empty path passes nullptr, so espeak-ng uses its default data folder.
      espeak_ng_InitializePath(dataPath.isEmpty() ? nullptr : dataPath.constData());
      espeak_ng_ERROR_CONTEXT context = nullptr;
      espeak_ng_STATUS status = espeak_ng_Initialize(&context);
      if (status != ENS_OK) {
        result.Error = StatusText(status, context);
        espeak_ng_ClearErrorContext(&context);
        return result;
      }
      // Synchronous mode: samples arrive through OnSynth in kChunkMs pieces while
      // espeak_ng_Synthesize runs.
      status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kChunkMs, nullptr);
      if (status != ENS_OK) {
        result.Error = StatusText(status, nullptr);
        return result;
      }
      espeak_SetSynthCallback(&TSynthEngine::OnSynth);
      FInitialized = true;
      FDataPath = dataPath;
      FSampleRate = espeak_ng_GetSampleRate();
    }
    result.Ok = true;
    result.SampleRate = FSampleRate;
    const espeak_VOICE **voices = espeak_ListVoices(nullptr);
    for (int i = 0; voices && voices[i]; ++i) {
      const espeak_VOICE *v = voices[i];
      TEngineVoice voice;
      voice.Name = QString::fromUtf8(v->name ? v->name : "").replace(u'_', u' ');
      voice.Identifier = QByteArray(v->identifier ? v->identifier : "");
      // languages: a priority byte, then the name, repeated; the first is the main one.
      if (v->languages && v->languages[0]) voice.Language = QString::fromUtf8(v->languages + 1);
      result.Voices.append(voice);
    }
    return result;
  }

  // Skips the espeak-ng call when the voice is already current; after a failure FCurrentVoice
  // still names the previous voice.
  bool SelectVoice(const QByteArray &voiceId) {
    if (voiceId == FCurrentVoice) return true;
    if (espeak_ng_SetVoiceByName(voiceId.constData()) != ENS_OK) return false;
    FCurrentVoice = voiceId;
    return true;
  }

  // espeak_TextToPhonemes advances cursor one clause at a time and sets it to null at the end, and
  // the clauses are joined with single spaces. Returns empty when the engine is not loaded or the
  // voice cannot be selected.
  QString DoPhonemes(const QByteArray &voiceId, const QString &text) {
    if (!FInitialized || !SelectVoice(voiceId)) return {};
    const QByteArray utf8 = text.toUtf8();
    const void *cursor = utf8.constData();
    QStringList clauses;
    while (cursor) {
      const char *phonemes = espeak_TextToPhonemes(&cursor, espeakCHARS_UTF8, 0);
      if (phonemes && *phonemes) clauses << QString::fromUtf8(phonemes).trimmed();
    }
    return clauses.join(u' ');
  }

  // Used when jobs are queued but no Start has succeeded: each job is marked cancelled, its sink
  // aborted and the job marked synthesised, with FM released.
  void AbortJobs(const QString &reason) { // synthesis thread
    std::vector<std::shared_ptr<TSynthJob>> jobs;
    {
      std::lock_guard lock(FM);
      jobs.assign(FJobs.begin(), FJobs.end());
      FJobs.clear();
    }
    for (const auto &job : jobs) {
      job->Cancelled = true;
      job->Sink->Abort(reason);
      job->Synthesized = true;
    }
  }

  // A job is picked only while its sink wants data and the speech queued before it on the same
  // instance is done, so one instance's speeches play in order. An expired After counts as done.
  bool IsReady(const TSynthJob &job) const {
    if (!job.Sink->WantsData()) return false;
    const auto before = job.After.lock();
    return !before || before->IsDone();
  }

  // Synthesises the job's next segment; true when its text is used up.
  bool SynthesizeSegment(TSynthJob &job) {
    QString piece = NextSegment(job.Text, &job.Offset);
    const bool last = job.Offset >= job.Text.size();
    // Progress counts text up to the new offset, so 1000 characters cut at 380 report 38, and the
    // value reaches 100 before the last segment is synthesised.
    job.Progress = job.Text.isEmpty() ? 100 : int(job.Offset * 100 / job.Text.size());
    // The filter runs on each segment after the cut, so it never sees more than 400 characters at
    // once.
    if (job.Filter) piece = job.Filter(piece, job.Voice);
    // A NUL would end the C string handed to espeak-ng early, so it becomes a space.
    piece.replace(QChar(0), QChar(u' '));
    // A segment with nothing to say is skipped without calling espeak-ng; only the last segment
    // ends the job.
    if (!HasSpeech(piece)) return last;
    if (!SelectVoice(job.VoiceId)) {
      job.Cancelled = true;
      job.Sink->Abort(
          QStringLiteral("espeak-ng cannot load the voice %1").arg(QString::fromUtf8(job.VoiceId)));
      return true;
    }
    // The rate is read again for each segment; a null Wpm speaks at kNormalWpm.
    const int wpm = job.Wpm ? job.Wpm->load() : kNormalWpm;
    espeak_ng_SetParameter(espeakRATE, wpm, 0);
    espeak_ng_SetParameter(espeakVOLUME, 100, 0); // loudness is applied to the samples
    const QByteArray utf8 = piece.toUtf8();
    // sCurrentJob is set only around this call, so OnSynth finds the job whose text is being
    // synthesised.
    sCurrentJob = &job;
    // The length includes the terminating NUL; espeakENDPAUSE adds a pause at the end of each
    // segment.
    espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    sCurrentJob = nullptr;
    return last;
  }

  // The engine thread's loop, in order of priority: run queued engine calls, stop if asked,
  // release finished players and drop cancelled or done jobs, then synthesise one segment of the
  // next ready job, round robin from the one after the last served. With nothing ready it sleeps
  // until woken, or polls every kIdlePollMs while jobs or retained players wait, because sink
  // readiness is only polled.
  void Run() {
    std::unique_lock lock(FM);
    size_t next = 0;
    while (true) {
      if (!FTasks.empty()) {
        auto task = std::move(FTasks.front());
        FTasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
        continue;
      }
      // Checked after the task queue, so tasks queued before stopping still run.
      if (FStopping) break;

      // Players that have played out (or were stopped) are let go, outside the lock.
      std::vector<std::shared_ptr<TGstPcmPlayer>> finished;
      for (auto it = FRetained.begin(); it != FRetained.end();) {
        if ((*it)->IsDone()) {
          finished.push_back(std::move(*it));
          it = FRetained.erase(it);
        } else {
          ++it;
        }
      }
      std::vector<std::shared_ptr<TSynthJob>> dropped;
      std::erase_if(FJobs, [&dropped](const std::shared_ptr<TSynthJob> &job) {
        if (!job->Cancelled && !job->Sink->IsDone()) return false;
        dropped.push_back(job);
        return true;
      });
      // Sink aborts and player releases happen with the lock released; the loop then restarts, so
      // the pick below sees the pruned queue.
      if (!finished.empty() || !dropped.empty()) {
        lock.unlock();
        for (const auto &job : dropped) {
          job->Cancelled = true;
          job->Sink->Abort(QStringLiteral("cancelled"));
          job->Synthesized = true;
        }
        dropped.clear();
        finished.clear();
        lock.lock();
        continue;
      }

      std::shared_ptr<TSynthJob> job;
      // next may exceed FJobs.size() after removals, and the modulo keeps it in range: with 3 jobs
      // and next 2, the order tried is 2, 0, 1.
      for (size_t i = 0; i < FJobs.size() && !job; ++i) {
        const size_t k = (next + i) % FJobs.size();
        // Before a successful Start no job is picked, and the branch below aborts them all.
        if (FInitialized && IsReady(*FJobs[k])) {
          job = FJobs[k];
          next = k + 1;
        }
      }
      if (!job) {
        if (!FInitialized && !FJobs.empty()) {
          lock.unlock();
          AbortJobs(QStringLiteral("espeak-ng is not loaded"));
          lock.lock();
        } else if (FJobs.empty() && FRetained.empty()) {
          // Waits without a timeout only when there is nothing to watch; Submit, Call and the
          // destructor notify.
          FCv.wait(lock);
        } else {
          FCv.wait_for(lock, std::chrono::milliseconds(kIdlePollMs));
        }
        continue;
      }

      lock.unlock();
      // Synthesis runs unlocked so Submit and Call can queue meanwhile; a queued Call waits until
      // this segment is done.
      const bool used = SynthesizeSegment(*job);
      // The sink of a cancelled job is not finished here.
      if (used && !job->Cancelled) {
        job->Sink->Finish();
        job->Progress = 100;
        job->Synthesized = true;
      }
      lock.lock();
      if (used) {
        std::erase(FJobs, job);
        // The player is held until IsDone, so playback goes on even if every other holder lets it
        // go; file writers have no Player and are not held.
        if (job->Player && !job->Cancelled) FRetained.push_back(job->Player);
      }
    }

    // Shutting down: nothing more is said.
    std::vector<std::shared_ptr<TSynthJob>> jobs(FJobs.begin(), FJobs.end());
    FJobs.clear();
    auto retained = std::move(FRetained);
    lock.unlock();
    for (const auto &job : jobs) {
      job->Cancelled = true;
      job->Sink->Abort(QStringLiteral("the speech engine was shut down"));
      job->Synthesized = true;
    }
    for (const auto &player : retained)
      player->Stop();
  }

  // Per thread; only the engine thread sets it, around espeak_ng_Synthesize.
  static inline thread_local TSynthJob *sCurrentJob = nullptr;

  std::mutex FM;
  std::condition_variable FCv;
  // Engine calls queued by Call, run before any synthesis.
  std::deque<std::function<void()>> FTasks;
  // Jobs not yet fully synthesised, in submission order.
  std::deque<std::shared_ptr<TSynthJob>> FJobs;
  // Players whose text is fully synthesised, held until IsDone.
  std::vector<std::shared_ptr<TGstPcmPlayer>> FRetained;
  bool FStopping = false;
  // Synthesis thread only:
  bool FInitialized = false;
  QByteArray FDataPath;
  QByteArray FCurrentVoice;
  // Replaced by espeak-ng's own sample rate once it is loaded.
  int FSampleRate = 22050;

  std::thread FThread; // last: starts when everything above exists
};

class TSpeech final : public ISpeech {
public:
  std::shared_ptr<TGstPcmPlayer> Player; // null: nothing to say, done from the start
  std::shared_ptr<TSynthJob> Job;

  // Waits only for playback to drain; a speech with nothing to say returns true at once.
  bool WaitUntilDone(qint64 timeoutMs) override {
    return !Player || Player->WaitUntilDrained(timeoutMs);
  }
  bool Done() const override { return !Player || Player->IsDone(); }
};
} // namespace

TEspeakVoice::TEspeakVoice(const QString &dataPath) : FDataPath(dataPath) {}

TEspeakVoice::~TEspeakVoice() = default;

// Geometric between the ends: rate r gives 175·(450/175)^(r/10) when r is at least 0, and
// 175·(80/175)^(-r/10) below that. Out-of-range rates are clamped first. Examples: 0 gives 175, 5
// about 281, 10 gives 450, -5 about 118, -10 gives 80.
int TEspeakVoice::RateToWordsPerMinute(int rate) {
  rate = std::clamp(rate, -10, 10);
  const double limit = rate >= 0 ? kMaxWpm : kMinWpm;
  return int(std::lround(kNormalWpm * std::pow(limit / kNormalWpm, std::abs(rate) / 10.0)));
}

// Loads the engine from the constructor's data path, else from SONAVEL_ESPEAK_DATA, else from
// espeak-ng's default, then builds the voice list: the Chinese voices first in kChineseVoices
// order, then every other voice not excluded, under a Chinese language name. The settings are
// swapped in under FLock at the end; a failed start leaves the list empty and returns the engine's
// reason. A repeat call with the same data path lists the voices again.
bool TEspeakVoice::Init(QString *errorText) {
  TGstPcmPlayer::FollowOutputLevel();
  QString dataPath = FDataPath;
  if (dataPath.isEmpty()) dataPath = qEnvironmentVariable("SONAVEL_ESPEAK_DATA");
  const TSynthEngine::TStart start = TSynthEngine::Instance().Start(dataPath.toLocal8Bit());

  QList<TVoiceToken> voices;
  QList<QString> ids;
  if (start.Ok) {
    // Engine names are the voice files' names; the full identifier where two share one.
    QHash<QString, int> fileCount;
    // Counted first, so a file name present in two folders gives both voices their full lower-case
    // identifier as engine name.
    for (const TEngineVoice &v : start.Voices)
      ++fileCount[FileNameOf(v.Identifier)];
    auto token = [&](const TEngineVoice &v, const QString &description, bool chinese) {
      TVoiceToken t;
      const QString file = FileNameOf(v.Identifier);
      t.EngineName = fileCount.value(file) > 1 ? QString::fromUtf8(v.Identifier).toLower() : file;
      t.Description = description + QStringLiteral(" - ") + t.EngineName;
      // Keeps only the main code, so "en-us" becomes "en".
      t.Language = v.Language.section(u'-', 0, 0);
      t.Chinese = chinese;
      voices.append(t);
      // ids stays index-aligned with voices: FEngineIds.at(FVoiceIndex) is the identifier of
      // FVoices.at(FVoiceIndex).
      ids.append(QString::fromUtf8(v.Identifier));
    };
    for (const TChineseVoice &c : kChineseVoices)
      for (const TEngineVoice &v : start.Voices)
        if (FileNameOf(v.Identifier) == QLatin1String(c.File))
          token(v, QString::fromUtf8(c.Description), true);
    for (const TEngineVoice &v : start.Voices) {
      const QString file = FileNameOf(v.Identifier);
      const bool chinese =
          std::any_of(std::begin(kChineseVoices), std::end(kChineseVoices),
                      [&](const TChineseVoice &c) { return file == QLatin1String(c.File); });
      const bool excluded =
          std::any_of(std::begin(kExcludedVoices), std::end(kExcludedVoices),
                      [&](const char *name) { return file == QLatin1String(name); });
      if (chinese || excluded) continue;
      // The others under "其他语言" by their language's Chinese name (the engine's own name
      // where the language is not listed).
      const QString language = ChineseLanguageName(v.Language);
      token(v, QStringLiteral("其他语言 - ") + (language.isEmpty() ? v.Name : language), false);
    }
    // Loads GStreamer's plugins now rather than on the first speech.
    TGstPcmPlayer::Create(start.SampleRate);
  }

  std::lock_guard lock(FLock);
  FReady = start.Ok;
  FVoices = voices;
  FEngineIds = ids;
  FSampleRate = start.SampleRate;
  // A voice index out of range after a relist falls back to 0; with an empty list Speak then says
  // nothing.
  if (FVoiceIndex >= FVoices.size()) FVoiceIndex = 0;
  if (!start.Ok && errorText) *errorText = start.Error;
  return start.Ok;
}

QList<TVoiceToken> TEspeakVoice::GetVoices() const {
  std::lock_guard lock(FLock);
  return FVoices;
}

// Callers hold FLock. Creates the instance lazily at the current rate, so the first Speak, Pause
// or Resume after a Disconnect starts a fresh one.
std::shared_ptr<TVoiceInstance> TEspeakVoice::CurrentInstance() {
  if (!FInstance) {
    FInstance = std::make_shared<TVoiceInstance>();
    FInstance->Wpm = std::make_shared<std::atomic<int>>(RateToWordsPerMinute(FRate));
  }
  return FInstance;
}

// Afterwards Pause, Resume, Purge and SetVolume no longer reach earlier speeches, which play on;
// the engine still holds their players until they are done.
void TEspeakVoice::Disconnect() {
  std::lock_guard lock(FLock);
  FInstance.reset();
}

void TEspeakVoice::SetVoice(int index) {
  std::lock_guard lock(FLock);
  if (index < 0 || index >= FVoices.size())
    throw std::runtime_error(QStringLiteral("Voice %1 does not exist (%2 voices installed)")
                                 .arg(index)
                                 .arg(FVoices.size())
                                 .toStdString());
  FVoiceIndex = index;
}

void TEspeakVoice::SetVolume(int volume) {
  std::lock_guard lock(FLock);
  FVolume = std::clamp(volume, 0, 100);
  if (!FInstance) return;
  // Loudness is applied at playback, so the speech in progress follows at once.
  std::lock_guard instanceLock(FInstance->M);
  // Only players still listed in the current instance follow the change.
  for (const auto &entry : FInstance->Entries)
    if (const auto player = entry.Player.lock()) player->SetVolume(FVolume / 100.0);
}

void TEspeakVoice::SetRate(int rate) {
  std::lock_guard lock(FLock);
  FRate = std::clamp(rate, -10, 10);
  // The new rate reaches only the current instance's jobs, from their next segment.
  if (FInstance) FInstance->Wpm->store(RateToWordsPerMinute(FRate));
}

void TEspeakVoice::SetTextFilter(TSpeechTextFilter filter) {
  std::lock_guard lock(FLock);
  FTextFilter = std::move(filter);
}

std::shared_ptr<ISpeech> TEspeakVoice::Speak(const QString &text) {
  auto speech = std::make_shared<TSpeech>();
  std::lock_guard lock(FLock);
  // Returns a TSpeech with no player, which counts as done at once, when the engine is not ready,
  // no voice exists or the text has nothing to say.
  if (!FReady || FVoiceIndex >= FVoices.size() || !HasSpeech(text)) return speech;
  const std::shared_ptr<TVoiceInstance> instance = CurrentInstance();

  QString error;
  std::shared_ptr<TGstPcmPlayer> player = TGstPcmPlayer::Create(FSampleRate, &error);
  if (!player) {
    qWarning("Speech cannot be played: %s", qUtf8Printable(error));
    return speech;
  }
  player->SetVolume(FVolume / 100.0);
  // The hook is handed to each new player; setting it later leaves existing players as they are.
  if (FFirstBufferHook) player->SetFirstBufferCallback(FFirstBufferHook);

  auto job = std::make_shared<TSynthJob>();
  job->Text = text;
  job->VoiceId = FEngineIds.at(FVoiceIndex).toUtf8();
  job->Voice = FVoices.at(FVoiceIndex);
  job->Filter = FTextFilter;
  job->Wpm = instance->Wpm;
  job->Sink = player;
  job->Player = player;
  bool paused;
  {
    // Under the instance lock the job is chained after the previous speech and registered, and the
    // pause state is read, so a concurrent Pause or Resume either sees this player or is already
    // reflected in paused.
    std::lock_guard instanceLock(instance->M);
    instance->Prune();
    job->After = instance->Last;
    instance->Entries.push_back({player, job});
    instance->Last = player;
    paused = instance->Paused;
  }
  // Started, paused if the instance is, before the engine receives the job.
  player->Start(paused);
  speech->Player = player;
  speech->Job = job;
  TSynthEngine::Instance().Submit(job);
  return speech;
}

// Cancels every job and stops every player of the current instance, then empties its list. Last is
// kept, and its stopped player does not hold back the next speech once it is done.
void TEspeakVoice::Purge() {
  std::lock_guard lock(FLock);
  if (!FInstance) return;
  std::lock_guard instanceLock(FInstance->M);
  for (const auto &entry : FInstance->Entries) {
    if (const auto job = entry.Job.lock()) job->Cancelled = true;
    if (const auto player = entry.Player.lock()) player->Stop();
  }
  FInstance->Entries.clear();
}

void TEspeakVoice::Pause() {
  std::lock_guard lock(FLock);
  const std::shared_ptr<TVoiceInstance> instance = CurrentInstance();
  std::lock_guard instanceLock(instance->M);
  instance->Paused = true;
  instance->Prune();
  for (const auto &entry : instance->Entries)
    if (const auto player = entry.Player.lock()) player->Pause();
}

void TEspeakVoice::Resume() {
  std::lock_guard lock(FLock);
  const std::shared_ptr<TVoiceInstance> instance = CurrentInstance();
  std::lock_guard instanceLock(instance->M);
  instance->Paused = false;
  instance->Prune();
  for (const auto &entry : instance->Entries)
    if (const auto player = entry.Player.lock()) player->Resume();
}

// Runs synchronously. It copies the settings under FLock with its own rate snapshot, so later
// SetRate calls do not affect it, and submits a job whose sink is a file writer. It then polls
// every kIdlePollMs. progress receives 0 to 99, never decreasing, while synthesis runs, and 100
// after a successful commit. Returning false from progress cancels the writer and fails with
// "Cancelled".
bool TEspeakVoice::SpeakToFile(const QString &text, const QString &fileName, QString *errorText,
                               const std::function<bool(int)> &progress) {
  auto job = std::make_shared<TSynthJob>();
  int sampleRate;
  double volume;
  {
    std::lock_guard lock(FLock);
    if (!FReady) {
      if (errorText) *errorText = QStringLiteral("The speech engine is not loaded");
      return false;
    }
    if (FVoiceIndex >= FVoices.size()) {
      if (errorText) *errorText = QStringLiteral("No voice is installed");
      return false;
    }
    job->VoiceId = FEngineIds.at(FVoiceIndex).toUtf8();
    job->Voice = FVoices.at(FVoiceIndex);
    job->Filter = FTextFilter;
    job->Wpm = std::make_shared<std::atomic<int>>(RateToWordsPerMinute(FRate));
    sampleRate = FSampleRate;
    volume = FVolume / 100.0;
  }
  std::shared_ptr<TGstPcmFileWriter> writer =
      TGstPcmFileWriter::Create(sampleRate, fileName, volume, errorText);
  if (!writer) return false;
  job->Text = text;
  job->Sink = writer;
  TSynthEngine::Instance().Submit(job);

  // Asked at every poll, so a cancel is seen within one even while a piece is synthesised.
  int reported = 0;
  while (!writer->WaitUntilWritten(kIdlePollMs)) {
    reported = std::max(reported, std::min(job->Progress.load(), 99));
    if (progress && !progress(reported)) {
      job->Cancelled = true;
      writer->Cancel();
      if (errorText) *errorText = QStringLiteral("Cancelled");
      return false;
    }
  }
  if (!writer->Commit(errorText)) return false;
  if (progress) progress(100);
  return true;
}

bool TEspeakVoice::IsReady() const {
  std::lock_guard lock(FLock);
  return FReady;
}

int TEspeakVoice::Voice() const {
  std::lock_guard lock(FLock);
  return FVoiceIndex;
}

int TEspeakVoice::Volume() const {
  std::lock_guard lock(FLock);
  return FVolume;
}

int TEspeakVoice::Rate() const {
  std::lock_guard lock(FLock);
  return FRate;
}

int TEspeakVoice::SampleRate() const {
  std::lock_guard lock(FLock);
  return FSampleRate;
}

// Filters the whole text at once, whereas speech filters each segment, then blocks until the
// engine thread answers.
QString TEspeakVoice::Phonemes(const QString &text) const {
  QByteArray voiceId;
  TVoiceToken voice;
  TSpeechTextFilter filter;
  {
    std::lock_guard lock(FLock);
    if (!FReady || FVoiceIndex >= FVoices.size()) return {};
    voiceId = FEngineIds.at(FVoiceIndex).toUtf8();
    voice = FVoices.at(FVoiceIndex);
    filter = FTextFilter;
  }
  return TSynthEngine::Instance().Phonemes(voiceId, filter ? filter(text, voice) : text);
}

void TEspeakVoice::SetFirstBufferHook(std::function<void()> hook) {
  std::lock_guard lock(FLock);
  FFirstBufferHook = std::move(hook);
}

// One voice shared by the whole process, created on the first call.
ISpeechVoice &SharedVoice() {
  static TEspeakVoice voice;
  return voice;
}
