#pragma once
// Decoding a whole audio file into PCM through GStreamer: uridecodebin -> audioconvert ->
// audioresample -> appsink, as mono signed 16-bit samples at a rate of the caller's choice.
// Any file the program's player plays can be read this way (WAV, MP3, WMA, ...). Streams
// that are not sound (a video's pictures) are swallowed. Blocks its caller: call it off the
// GUI thread. GStreamer headers stay inside pGstDecode.cpp.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// Replaces *samples by the sound of fileName, mixed down to mono at sampleRate. At most
// maxSamples are read (negative: the whole file). cancelled, when given, is asked between
// buffers; when it answers true the decoding stops and the result is false ("Cancelled").
// False with an error text when the file is missing, holds no sound, or no decoder fits.
bool DecodeAudioFile(const QString &fileName, int sampleRate, std::vector<int16_t> *samples,
                     QString *errorText, qint64 maxSamples = -1,
                     const std::function<bool()> &cancelled = {});
