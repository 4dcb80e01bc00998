#pragma once
// The program's own output level, 0-100 on both channels, applied to every player and to
// speech. It stands in for the wave-out volume of the first output device.
#include <QObject>

class TOutputLevel : public QObject {
  Q_OBJECT
public:
  static TOutputLevel &Instance();
  int Level() const { return FLevel; }
  void SetLevel(int percent); // clamped to 0..100; emits Changed when it changes
  // The level as a 0..1 factor for a GStreamer volume element.
  double Factor() const { return FLevel / 100.0; }
signals:
  void Changed(int percent);

private:
  int FLevel = 100;
};
