#pragma once
// The sound output held open: one silent stream to the sound server for the life of the
// process, so that the first sound of the process starts as quickly as any later one (the
// connection to the server is made, and the sink is awake rather than suspended for being
// idle). A held stream that fails (the server went away) is dropped; the next Hold opens it
// again, so it comes back with the server: at once when the output watch (pOutputWatch) reports
// the server back, else with the next file. Opening and closing run on a worker of their own:
// nothing here waits on the caller's thread.
//
// The stream goes to the sound server's default sink, which the players use when their output
// is the system's default or pulsesink (SONAVEL_AUDIOSINK); any other output (a fakesink in
// the tests) is not held. It has a connection of its own: a failure of the players' streams
// and of the held one stay apart.
namespace HeldOutput {
// Opens the held stream unless it is open or being opened (an open under way that fails is
// then tried once more: the server may have come back meanwhile). Cheap: the players call it
// before every file they open, and the output watch when the sound server is back.
void Hold();
// The output failed under a player: the held stream is dropped too (it would keep the lost
// connection to the server, which every new stream would share); the next Hold opens it again.
void Lost();
// Closes the held stream (at the end of the program; tests).
void Release();
// The held stream is open and playing.
bool Held();
// How often the held stream was opened in this process (tests).
int Opened();
} // namespace HeldOutput
