#pragma once
// Process start: single instance, data module, long-lived windows, splash, message loop.
int RunSonavel(int argc, char **argv);
