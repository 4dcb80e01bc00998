/*
 * Holds the one program-wide output level, clamped to 0..100, and signals only real changes.
 */
#include "platform/pOutputLevel.h"

#include <algorithm>

TOutputLevel &TOutputLevel::Instance() {
  static TOutputLevel level;
  return level;
}

void TOutputLevel::SetLevel(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == FLevel) return;
  FLevel = percent;
  emit Changed(FLevel);
}
