#include "voice/pTPlayVoice.h"

#include "platform/pSpeechEngine.h"

#include <QMetaObject>
#include <limits>

TPlayVoiceThread *TPlayVoiceThread::Start(std::shared_ptr<ISpeech> speech, QObject *target,
                                          std::function<void()> done) {
  auto *worker = new TPlayVoiceThread();
  worker->FSpeech = std::move(speech);
  worker->FTarget = target;
  worker->FDone = std::move(done);
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  return worker;
}

void TPlayVoiceThread::run() {
  if (FSpeech) FSpeech->WaitUntilDone(std::numeric_limits<qint32>::max());
  QObject *target = FTarget.data();
  if (!target) return;
  // The speech-done report; a target that is gone by then receives nothing.
  QMetaObject::invokeMethod(target, FDone, Qt::BlockingQueuedConnection);
}
