#pragma once
// The text front end of the Chinese voices: the text as the program holds it (placeholders
// filled in as "yyyy-mm-dd", "hh:nn:ss", "hh:nn") is rewritten just before synthesis so that
// dates, clock times and numbers are read the way a Chinese announcer reads them:
//
//   dates        2024-05-01, 2024/5/1, 2024.05.01, 2024年05月01日 -> 二零二四年五月一日
//   times        08:30:00 -> 八点三十分, 08:05:09 -> 八点零五分九秒, 08:00 -> 八点整,
//                02:15 -> 两点十五分
//   ranges       8:00-9:30 -> 八点到九点三十分, 3-5天 -> 三到五天, 5月1日-5月5日 ->
//   五月一日到五月五日
//                (-, ~, ～, — between two ascending numbers, two times or two dates)
//   amounts      105 -> 一百零五, 1,000元 -> 一千元, 12,345人 -> 一万二千三百四十五人
//   two          2个 -> 两个, 2万 -> 两万, but 2月, 2号, 2楼, 2年级, 第2 keep 二
//   codes        digit by digit: after 电话, 学号, 工号, 房间, 编号... (telephone numbers with 1 as
//                幺), before 室 or 会议室, after a letter (A302), with a leading zero (0571), or of
//                seven digits or more without an amount word after them (88886666)
//   years        2024年, 2024届, 2024-2025学年 -> 二零二四...
//   signs        -5 -> 负五, 温度-5度 -> 温度零下五度, 25℃ -> 二十五摄氏度, 50% -> 百分之五十,
//                5‰ -> 千分之五, 1/2 -> 二分之一, 3.14 -> 三点一四
//
// Full-width digits and the full-width colon count as their ASCII forms. Everything else in
// the text, placeholders in another letter case ("<DATE>") included, is left exactly as it is.
#include <QString>

QString ChineseSpeechText(const QString &text);

// A run of decimal digits as a Chinese whole number (digit by digit for codes, see above).
QString ChineseWholeNumber(const QString &digits);
