// Voice announcements in the main window: placeholder until the voice engine lands.
#include "app/pMain.h"
#include "common/pPublic.h"

void TfrmMain::InitVoice() { PlayData.VoiceAvailable = false; }
void TfrmMain::LoadVoice(int) {}
void TfrmMain::NewPlay(const QString &) {}
void TfrmMain::SpeechDone(quint64) {}
void TfrmMain::VoiceStop() {}
void TfrmMain::StartAnnouncement(int) {}
void TfrmMain::_ViewVoiceClick() {}
void TfrmMain::_InsertPlayVoiceClick() {}
void TfrmMain::RzToolButton1Click() {}
