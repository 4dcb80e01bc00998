#pragma once
// Chinese lunar calendar for the Gregorian years 1901 to 2050: the lunar date of a day as a
// code and as text ("四月三十", "闰二初一"), looked up in the lunar year table.
#include <QDate>
#include <QDateTime>
#include <QString>

// One row per Gregorian year Y from 1901 (row Y - 1901), describing the lunar months from
// the one holding 1 January of Y on:
//   [0] bit 7: 1 when that month is the 12th, 0 when it is the 11th; bits 0-6: its day on
//       1 January;
//   [1], [2]: 16 month-length bits, [1] high; bit 15 - k is 1 when the k-th month of the
//       sequence (k = 0 the month holding 1 January) has 30 days, 0 for 29;
//   [3]: the number of the month that a leap month of the same number follows in the
//       sequence; 0 for none.
extern const unsigned char LunarYearTable[150][4];

// Day of the year: 1 for 1 January.
int DayOfYearNumber(const QDate &d);
// Lunar month * 100 + lunar day, negated for a day of a leap month; 0 outside 1901..2050.
int LunarDateCode(const QDate &d);
// "四月", "冬月", "蜡月"; a leap month is "闰" and its number alone ("闰二").
QString LunarMonthName(const QDate &d);
// "初一" .. "三十".
QString LunarDayName(const QDate &d);
// LunarMonthName followed by LunarDayName; empty outside 1901..2050.
QString LunarDateText(const QDate &d);

// The date line: "2014年05月28日 星期三 农历 四月三十" (the lunar part empty outside the table).
QString DateLineText(const QDateTime &now);
