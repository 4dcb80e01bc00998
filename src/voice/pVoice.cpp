#include "voice/pVoice.h"

#include "voice/pTextFrontEnd.h"

QString AnnouncementText(const QString &text, const TVoiceToken &voice) {
  return voice.Chinese ? ChineseSpeechText(text) : text;
}

ISpeechVoice &AnnouncementVoice() {
  static ISpeechVoice &voice = []() -> ISpeechVoice & {
    ISpeechVoice &shared = SharedVoice();
    shared.SetTextFilter(&AnnouncementText);
    return shared;
  }();
  return voice;
}
