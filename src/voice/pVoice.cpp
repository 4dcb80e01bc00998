/*
 * Passes announcement text through the Chinese front end for Chinese voices, installs that filter
 * on the shared voice once, and keeps a process-wide flag that says whether speech is available.
 */
#include "voice/pVoice.h"

#include "voice/pTextFrontEnd.h"

#include <atomic>

QString AnnouncementText(const QString &text, const TVoiceToken &voice) {
  return voice.Chinese ? ChineseSpeechText(text) : text;
}

ISpeechVoice &AnnouncementVoice() {
  // The filter is installed only once, when this function-local static is first initialized.
  static ISpeechVoice &voice = []() -> ISpeechVoice & {
    ISpeechVoice &shared = SharedVoice();
    shared.SetTextFilter(&AnnouncementText);
    return shared;
  }();
  return voice;
}

namespace {
std::atomic_bool GVoiceAvailable{false};
} // namespace

bool VoiceAvailable() { return GVoiceAvailable.load(); }

void SetVoiceAvailable(bool available) { GVoiceAvailable.store(available); }
