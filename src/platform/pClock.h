#pragma once
// One wall clock for the whole program. Tests set it and move it second by second;
// the program itself never sets the machine's clock through here.
#include <QDateTime>

namespace Clock {
QDateTime now();                  // local date and time
void setFake(const QDateTime &t); // tests: freeze the clock at t
void advance(qint64 ms);          // tests: move a frozen clock
void clearFake();                 // back to the real clock
bool isFake();
} // namespace Clock
