#pragma once
// The text front end of the Chinese voices: the text as the program holds it (placeholders
// filled in as "yyyy-mm-dd", "hh:nn:ss", "hh:nn") is rewritten just before synthesis so that
// dates, clock times and numbers are read the way a Chinese listener expects them:
//
//   2024-05-01   -> 二零二四年五月一日   (year digit by digit, month and day as numbers)
//   2024年       -> 二零二四年           (a four-digit year before 年)
//   08:30:00     -> 八点三十分           (seconds only when they are not zero)
//   08:05:09     -> 八点零五分九秒
//   08:00        -> 八点整,  02:15 -> 两点十五分
//   105          -> 一百零五,  10 -> 十,  20000 -> 二万
//   3.14         -> 三点一四
//   50%          -> 百分之五十
//   0571, 13800138000 -> read digit by digit (a leading zero or more than nine digits marks
//                        a code or telephone number rather than an amount)
//
// Full-width digits and the full-width colon count as their ASCII forms. Everything else in
// the text is left exactly as it is.
#include <QString>

QString ChineseSpeechText(const QString &text);

// A run of decimal digits as a Chinese whole number (digit by digit for codes, see above).
QString ChineseWholeNumber(const QString &digits);
