#pragma once
// Writing an instant broadcast to an audio file as the broadcast sounds, not just its speech.
// Each repetition goes as the instant broadcast window plays it:
//   - the chime starts the repetition; the speech follows after the chime's head start
//     (a longer chime sounds on under the speech until the next repetition starts);
//   - the background music starts from its beginning with the speech, at the level the
//     window plays it (full level: the window does not set its volume), looping when it is
//     shorter, and runs on under the next repetition's chime until that speech restarts it;
//   - the file ends with the last repetition's speech, as the broadcast does.
// Without a chime there is no head start. Sounds are added in 32 bits and clipped to 16.
//
// The speech is written with the voice's current settings to a temporary WAV first, the
// chime and music are decoded (GStreamer) to its rate, and the mix is encoded by
// TGstPcmFileWriter: MP3 when the name ends in ".mp3" (128 kbit/s stereo when music is mixed
// in, else 64 kbit/s mono), otherwise WAV 48 kHz 16-bit stereo.
#include "platform/pSpeechEngine.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// What goes into the file besides the speech.
struct TBroadcastSound {
  QString ChimeFile;      // empty: no chime
  QString BackgroundFile; // empty: no background music
  int Repetitions = 1;
  int HeadStartMs = 1100; // from the chime's start to the speech's
};

// The arithmetic of the mix, on mono samples of one rate. The speech itself is not held:
// it is asked for piece by piece, so a long text needs no room for all of it.
struct TBroadcastMix {
  qint64 SpeechLength = 0;         // samples of one repetition's speech
  qint64 HeadStart = 0;            // samples from a repetition's start to its speech (0: no chime)
  int Repetitions = 1;             // at least 1
  std::vector<int16_t> Chime;      // played from each repetition's start
  std::vector<int16_t> Background; // empty: none

  // Samples in the whole file.
  qint64 Length() const;
  // Writes count mixed samples from position from into out. speech(pos, n, dest) writes n
  // speech samples from position pos of the speech into dest.
  void Render(qint64 from, int count, int16_t *out,
              const std::function<void(qint64 pos, int n, int16_t *dest)> &speech) const;
};

// Writes text, spoken by voice with its current settings, together with sound, to fileName.
// Blocks until the file is complete: call it off the GUI thread. progress gets 0..100;
// returning false from it cancels (the result is then false, "Cancelled"). A chime or music
// file that cannot be decoded is left out, as the broadcast leaves out one it cannot play.
// Writes to a temporary file and renames it only when complete.
bool WriteBroadcastFile(ISpeechVoice &voice, const QString &text, const QString &fileName,
                        const TBroadcastSound &sound, QString *errorText,
                        const std::function<bool(int)> &progress = {});
