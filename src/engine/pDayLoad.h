#pragma once
// Today's rows read off the play clock's thread: the play sheet in force on a date and its
// items, with whether each item's file is there, read on a worker through a read-only
// connection of its own. The engine swaps the result in on its own thread (pBroadcastEngine).
#include "data/pSchedule.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

// What a read of one day found.
struct TDayRead {
  quint64 Seq = 0;        // the engine's number of the request (the newest wins)
  QDate Date;             // the day the rows are for
  bool Ok = false;        // false: the database could not be read (Error says why)
  bool Cancelled = false; // a newer request made this one moot
  QString Error;
  TTodaySheet Sheet;
  QList<TScheduleItem> Items;
  // Per item: its file (of a file item or an announcement) is not there.
  QList<bool> FileMissing;
};

// Reads the day on the calling thread. With a database file, through a read-only connection of
// its own (any thread); with none, through the data module's connection (its thread only).
// cancelled, when given, is asked now and then; true ends the read early (Cancelled set).
TDayRead ReadDay(const QString &dbFile, const QDate &date,
                 const std::function<bool()> &cancelled = {});
