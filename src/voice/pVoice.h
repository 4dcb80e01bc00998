#pragma once
// The shared voice as the announcements speak through it: the process's one voice object
// (SharedVoice) with the Chinese text front end installed as its text filter, so that
// Chinese voices read dates, times and numbers the Chinese way (2024-05-01 as
// 二零二四年五月一日, 08:30 as 八点三十分). Every speaking window uses AnnouncementVoice().
#include "platform/pSpeechEngine.h"

#include <QString>

// SharedVoice() with AnnouncementText installed as its text filter (once per process, on
// the first call; thread-safe).
ISpeechVoice &AnnouncementVoice();

// The text filter of announcements: ChineseSpeechText for a Chinese voice, the text as it
// is for any other.
QString AnnouncementText(const QString &text, const TVoiceToken &voice);

// The speech engine loaded and its voices listed: announcements can be spoken. Set by whoever
// loads the engine (the broadcast engine at start), read by every speaking window.
bool VoiceAvailable();
void SetVoiceAvailable(bool available);
