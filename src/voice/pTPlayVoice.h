#pragma once
// The speech worker: waits on its own thread for the end of one speech and reports it to
// its window with a blocking queued call, so the worker ends only after the window has
// handled the report. The speech itself is started on the window's thread before the
// worker runs, so a stop that comes in between always reaches it.
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>

class ISpeech;

class TPlayVoiceThread : public QThread {
  Q_OBJECT
public:
  // done runs on target's thread; the worker deletes itself when it has finished.
  static TPlayVoiceThread *Start(std::shared_ptr<ISpeech> speech, QObject *target,
                                 std::function<void()> done);

protected:
  void run() override;

private:
  TPlayVoiceThread() = default;
  std::shared_ptr<ISpeech> FSpeech;
  QPointer<QObject> FTarget;
  std::function<void()> FDone;
};
