#include "voice/pTextFrontEnd.h"

#include <QDate>
#include <QStringView>
#include <initializer_list>
#include <limits>

namespace {
constexpr char16_t kDigitChars[] = u"零一二三四五六七八九";
constexpr char16_t kSmallUnits[] = u"\0十百千"; // index by position within a group of four
constexpr int kMaxAmountDigits = 9;             // longer runs are codes or telephone numbers

int DigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'\xFF10' && u <= u'\xFF19') return u - u'\xFF10'; // full-width digits
  return -1;
}

bool IsDigitAt(QStringView text, qsizetype i) {
  return i >= 0 && i < text.size() && DigitValue(text[i]) >= 0;
}

bool IsColonAt(QStringView text, qsizetype i) {
  return i >= 0 && i < text.size() && (text[i] == u':' || text[i] == u'\xFF1A');
}

bool IsPercentAt(QStringView text, qsizetype i) {
  return i >= 0 && i < text.size() && (text[i] == u'%' || text[i] == u'\xFF05');
}

qsizetype DigitRunEnd(QStringView text, qsizetype from) {
  qsizetype i = from;
  while (IsDigitAt(text, i))
    ++i;
  return i;
}

// The value of a run of digits; a run too long for 64 bits reads as the largest value (every
// caller then takes it for a code or a huge number, never for a small one).
qint64 RunValue(QStringView digits) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  qint64 value = 0;
  for (QChar c : digits) {
    if (value > (kMax - 9) / 10) return kMax;
    value = value * 10 + DigitValue(c);
  }
  return value;
}

QString DigitByDigit(QStringView digits) {
  QString out;
  out.reserve(digits.size());
  for (QChar c : digits)
    out += QChar(kDigitChars[DigitValue(c)]);
  return out;
}

// 0 < group < 10000.
QString GroupText(int group) {
  QString out;
  bool zeroPending = false;
  for (int pos = 3, div = 1000; pos >= 0; --pos, div /= 10) {
    const int d = group / div % 10;
    if (d == 0) {
      if (!out.isEmpty()) zeroPending = true;
      continue;
    }
    if (zeroPending) out += u'零';
    zeroPending = false;
    out += QChar(kDigitChars[d]);
    if (pos > 0) out += QChar(kSmallUnits[pos]);
  }
  return out;
}

// 0 <= value < 10^12.
QString NumberText(qint64 value) {
  if (value == 0) return QStringLiteral("零");
  static const char16_t *const kGroupUnits[] = {u"", u"万", u"亿"};
  QString out;
  bool zeroPending = false;
  qint64 div = 100000000;
  for (int g = 2; g >= 0; --g, div /= 10000) {
    const int group = int(value / div % 10000);
    if (group == 0) {
      if (!out.isEmpty()) zeroPending = true;
      continue;
    }
    if (!out.isEmpty() && (zeroPending || group < 1000)) out += u'零';
    zeroPending = false;
    out += GroupText(group);
    out += QString::fromUtf16(kGroupUnits[g]);
  }
  // 10..19, 100000..199999 and the like begin with 十, not 一十.
  if (out.startsWith(QStringLiteral("一十"))) out.remove(0, 1);
  return out;
}

// Digit by digit as telephone numbers are read: 1 as 幺.
QString PhoneDigits(QStringView digits) {
  QString out = DigitByDigit(digits);
  out.replace(u'一', u'幺');
  return out;
}

bool IsAsciiLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsHan(QChar c) { return c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF; }

bool StartsWithAny(QStringView text, std::initializer_list<const char16_t *> words) {
  for (const char16_t *w : words)
    if (text.startsWith(QStringView(w))) return true;
  return false;
}

// The words just before a number (separators such as "：" and "是" skipped) say what it is.
enum class TCodeKind { None, Phone, Code };
TCodeKind CodeBefore(QStringView text, qsizetype start) {
  qsizetype i = start;
  while (i > 0 && QStringView(u" :：是为，,(（#＃").contains(text[i - 1]) && start - i < 4)
    --i;
  const QStringView before = text.first(i).last(qMin<qsizetype>(i, 6));
  for (const char16_t *w : {u"电话", u"手机", u"手机号", u"拨打", u"拨", u"热线", u"分机", u"传真",
                            u"号码", u"报警", u"急救", u"联系方式", u"咨询"})
    if (before.endsWith(QStringView(w))) return TCodeKind::Phone;
  for (const char16_t *w :
       {u"学号",   u"工号", u"编号",   u"房间",   u"房号", u"宿舍",   u"寝室",
        u"身份证", u"证号", u"准考证", u"考号",   u"考场", u"座位号", u"车牌",
        u"账号",   u"帐号", u"卡号",   u"单号",   u"订单", u"邮编",   u"邮政编码",
        u"邮码",   u"代码", u"密码",   u"验证码", u"航班", u"车次",   u"工位",
        u"学籍号", u"批号", u"型号",   u"门牌",   u"尾号"})
    if (before.endsWith(QStringView(w))) return TCodeKind::Code;
  if (i > 0 && IsAsciiLetter(text[i - 1]) && i == start) return TCodeKind::Code; // A302, G1234
  return TCodeKind::None;
}

// Words after a number that make it a room number (three or more digits).
bool RoomAfter(QStringView after) {
  return StartsWithAny(after, {u"室", u"房", u"教室", u"宿舍", u"寝室", u"号房", u"病房", u"会议室",
                               u"实验室", u"办公室", u"机房"});
}

// Words after a four-digit number that make it a year, read digit by digit.
bool YearAfter(QStringView after) {
  return StartsWithAny(after, {u"年", u"学年", u"届", u"级", u"赛季", u"财年"});
}

// Words after a number that mark it as an amount rather than a telephone number.
bool AmountAfter(QStringView after) {
  return !after.isEmpty() && IsHan(after[0]) &&
         QStringView(u"元块人名个万亿次件台米吨斤克辆张份本字户位条只步平亩册套项株棵度千百"
                     u"美港欧英公天年月周秒分")
             .contains(after[0]);
}

// A lone 2 before these words is 两, as speakers say it (两个, 两点, 两万); before the others
// (二月, 二号, 二楼, 二年级, 第二) it stays 二.
bool TwoIsLiang(QStringView after) {
  if (StartsWithAny(after, {u"年级", u"月", u"号", u"楼", u"层", u"班", u"届", u"期", u"单元",
                            u"路", u"排", u"栋", u"幢", u"组", u"区"}))
    return false;
  return !after.isEmpty() &&
         QStringView(u"个人名位次天周小点分秒岁辆台件本张份批节遍趟列条块元角米公千万百亿斤只头"
                     u"支把间所座场种套项双对瓶杯盒箱袋包部架首句页篇章门桌道起年倍圈声下")
             .contains(after[0]);
}

// Words after a number with a leading zero that make it a day or a month (05月 is 五月).
bool DatePartAfter(QStringView after) { return StartsWithAny(after, {u"月", u"日", u"号"}); }

// A run of digits as a whole number, by its role: what stands before and after it.
QString WholeNumberText(QStringView text, qsizetype start, QStringView digits, QStringView after,
                        bool *code = nullptr) {
  if (digits.isEmpty()) return {};
  bool ignored = false;
  bool &isCode = code ? *code : ignored;
  isCode = true;
  const bool leadingZero = digits.size() > 1 && DigitValue(digits[0]) == 0;
  if (leadingZero && DatePartAfter(after)) {
    isCode = false;
    return NumberText(RunValue(digits));
  }
  if (digits.size() == 4 && YearAfter(after)) {
    isCode = false;
    return DigitByDigit(digits);
  }
  const TCodeKind kind = start >= 0 ? CodeBefore(text, start) : TCodeKind::None;
  if (kind == TCodeKind::Phone) return PhoneDigits(digits);
  if (kind == TCodeKind::Code) return DigitByDigit(digits);
  if (leadingZero) return digits.size() >= 3 ? PhoneDigits(digits) : DigitByDigit(digits);
  if (digits.size() >= 3 && digits.size() <= 4 && RoomAfter(after)) return DigitByDigit(digits);
  if (digits.size() > kMaxAmountDigits) return PhoneDigits(digits);
  // Seven digits or more, with no amount word after them: a telephone number (88886666).
  if (digits.size() >= 7 && start >= 0 && !AmountAfter(after)) return PhoneDigits(digits);
  isCode = false;
  if (digits.size() == 1 && DigitValue(digits[0]) == 2 && TwoIsLiang(after) &&
      !(start > 0 && text[start - 1] == u'第'))
    return QStringLiteral("两");
  return NumberText(RunValue(digits));
}

QString HourText(int hour) { return hour == 2 ? QStringLiteral("两") : NumberText(hour); }

bool IsDateSeparator(QChar c) {
  return c == u'-' || c == u'/' || c == u'.' || c == u'\xFF0D' || c == u'\xFF0F' || c == u'\xFF0E';
}

// A date "yyyy-mm-dd" (or with "/" or ".", or their full-width forms) starting at i; the end
// of the match or -1.
qsizetype MatchDate(QStringView text, qsizetype i, QString *out) {
  const qsizetype yEnd = DigitRunEnd(text, i);
  if (yEnd - i != 4 || yEnd >= text.size()) return -1;
  const QChar sep = text[yEnd];
  if (!IsDateSeparator(sep)) return -1;
  const qsizetype mEnd = DigitRunEnd(text, yEnd + 1);
  if (mEnd - yEnd - 1 < 1 || mEnd - yEnd - 1 > 2 || mEnd >= text.size() || text[mEnd] != sep)
    return -1;
  const qsizetype dEnd = DigitRunEnd(text, mEnd + 1);
  if (dEnd - mEnd - 1 < 1 || dEnd - mEnd - 1 > 2) return -1;
  // 2024.05.01.3 is no date.
  if (dEnd < text.size() && text[dEnd] == sep && IsDigitAt(text, dEnd + 1)) return -1;
  const int year = int(RunValue(text.sliced(i, 4)));
  const int month = int(RunValue(text.sliced(yEnd + 1, mEnd - yEnd - 1)));
  const int day = int(RunValue(text.sliced(mEnd + 1, dEnd - mEnd - 1)));
  if (!QDate::isValid(year, month, day)) return -1;
  *out =
      DigitByDigit(text.sliced(i, 4)) + u'年' + NumberText(month) + u'月' + NumberText(day) + u'日';
  // "2024-05-01日" and "2024/5/1号" keep no second 日.
  return dEnd < text.size() && (text[dEnd] == u'日' || text[dEnd] == u'号') ? dEnd + 1 : dEnd;
}

// A clock time "h:nn", "hh:nn" or "hh:nn:ss" starting at i; the end of the match or -1. With
// inRange, a full hour is read without 整 (八点到九点).
qsizetype MatchTime(QStringView text, qsizetype i, QString *out, bool inRange = false) {
  if (IsColonAt(text, i - 1) && IsDigitAt(text, i - 2)) return -1; // inside 1:02:03:04
  const qsizetype hEnd = DigitRunEnd(text, i);
  if (hEnd - i > 2 || !IsColonAt(text, hEnd)) return -1;
  const qsizetype mEnd = DigitRunEnd(text, hEnd + 1);
  if (mEnd - hEnd - 1 != 2) return -1;
  qsizetype end = mEnd;
  int second = 0;
  if (IsColonAt(text, mEnd)) {
    const qsizetype sEnd = DigitRunEnd(text, mEnd + 1);
    if (sEnd - mEnd - 1 != 2) return -1;
    second = int(RunValue(text.sliced(mEnd + 1, 2)));
    end = sEnd;
  }
  if (IsColonAt(text, end)) return -1; // 1:02:03:04 is no clock time
  const int hour = int(RunValue(text.sliced(i, hEnd - i)));
  const int minute = int(RunValue(text.sliced(hEnd + 1, 2)));
  if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second))) return -1;
  QString t = HourText(hour) + u'点';
  if (minute == 0 && second == 0) {
    if (!inRange) t += u'整';
  } else {
    if (minute > 0 && minute < 10) t += u'零'; // 八点零五分
    t += NumberText(minute) + u'分';           // 八点零分九秒 when only seconds remain
    if (second != 0) t += NumberText(second) + u'秒';
  }
  *out = t;
  return end;
}

// One number-like span: a date, a clock time, or a number (with thousands separators, a
// decimal part, a percent or per-mille sign, or as a fraction a/b).
struct TToken {
  enum TKind { Date, Time, Number, Code };
  TKind Kind = Number;
  qsizetype End = -1;
  QString Spoken;
  double Value = 0;
  bool Percent = false;
};

// The unit after a number: ℃ and °C are 摄氏度, ° is 度.
qsizetype MatchDegree(QStringView text, qsizetype i, QString *out) {
  if (i < text.size() && text[i] == u'\x2103') {
    *out = QStringLiteral("摄氏度");
    return i + 1;
  }
  if (i < text.size() && text[i] == u'\xB0') {
    if (i + 1 < text.size() && (text[i + 1] == u'C' || text[i + 1] == u'c')) {
      *out = QStringLiteral("摄氏度");
      return i + 2;
    }
    *out = QStringLiteral("度");
    return i + 1;
  }
  return -1;
}

// after: the text whose first words decide the number's role (the text after the token, or
// after the far end of a range).
TToken ReadToken(QStringView text, qsizetype i, qsizetype afterPos = -1, bool inRange = false) {
  TToken t;
  if ((t.End = MatchDate(text, i, &t.Spoken)) >= 0) {
    t.Kind = TToken::Date;
    t.Value = double(RunValue(text.sliced(i, 4)));
    return t;
  }
  if ((t.End = MatchTime(text, i, &t.Spoken, inRange)) >= 0) {
    t.Kind = TToken::Time;
    return t;
  }
  qsizetype intEnd = DigitRunEnd(text, i);
  QString digits = text.sliced(i, intEnd - i).toString();
  // Thousands separators: 1,000 and 12,345,678 (groups of exactly three digits).
  bool grouped = false;
  if (digits.size() <= 3 && DigitValue(digits[0]) != 0) {
    qsizetype j = intEnd;
    QString all = digits;
    while (j < text.size() && text[j] == u',' && DigitRunEnd(text, j + 1) - j - 1 == 3) {
      all += text.sliced(j + 1, 3);
      j += 4;
    }
    if (j != intEnd && all.size() <= 12) {
      grouped = true;
      digits = all;
      intEnd = j;
    }
  }
  const QStringView after = text.sliced(afterPos >= 0 ? afterPos : intEnd);
  // A fraction a/b (not a date): 1/2 is 二分之一.
  const bool afterSlash = i > 0 && (text[i - 1] == u'/' || text[i - 1] == u'\xFF0F');
  if (!grouped && !afterSlash && intEnd < text.size() &&
      (text[intEnd] == u'/' || text[intEnd] == u'\xFF0F') && DigitValue(digits[0]) != 0 &&
      digits.size() <= 3) {
    const qsizetype denEnd = DigitRunEnd(text, intEnd + 1);
    const qsizetype denLen = denEnd - intEnd - 1;
    const bool more = denEnd < text.size() && (text[denEnd] == u'/' || text[denEnd] == u'\xFF0F');
    if (denLen >= 1 && denLen <= 3 && !more && DigitValue(text[intEnd + 1]) != 0) {
      const qint64 den = RunValue(text.sliced(intEnd + 1, denLen));
      t.Spoken = NumberText(den) + QStringLiteral("分之") + NumberText(RunValue(digits));
      t.Value = double(RunValue(digits)) / double(den);
      t.End = denEnd;
      return t;
    }
  }
  bool code = false;
  QString spoken = grouped ? NumberText(RunValue(digits))
                           : WholeNumberText(text, i, QStringView(digits), after, &code);
  t.Kind = code ? TToken::Code : TToken::Number;
  t.Value = double(RunValue(digits));
  qsizetype end = intEnd;
  const bool afterDottedNumber = i >= 2 && text[i - 1] == u'.' && IsDigitAt(text, i - 2);
  if (!afterDottedNumber && intEnd < text.size() && text[intEnd] == u'.' &&
      IsDigitAt(text, intEnd + 1)) {
    const qsizetype fracEnd = DigitRunEnd(text, intEnd + 1);
    // 1.2.3 (a version, an address) is no decimal number.
    const bool dotted =
        fracEnd < text.size() && text[fracEnd] == u'.' && IsDigitAt(text, fracEnd + 1);
    if (!dotted) {
      const QStringView frac = text.sliced(intEnd + 1, fracEnd - intEnd - 1);
      if (t.Kind == TToken::Code) spoken = DigitByDigit(QStringView(digits));
      if (spoken == u"两") spoken = QStringLiteral("二");
      spoken += u'点' + DigitByDigit(frac);
      t.Kind = TToken::Number;
      t.Value = (digits + u'.' + frac.toString()).toDouble();
      end = fracEnd;
    }
  }
  if (t.Kind == TToken::Number && IsPercentAt(text, end)) {
    if (spoken == u"两") spoken = QStringLiteral("二");
    spoken = QStringLiteral("百分之") + spoken;
    t.Percent = true;
    ++end;
  } else if (t.Kind == TToken::Number && end < text.size() && text[end] == u'\x2030') {
    spoken = QStringLiteral("千分之") + spoken;
    t.Percent = true;
    ++end;
  } else if (t.Kind == TToken::Number) {
    QString degree;
    const qsizetype dEnd = MatchDegree(text, end, &degree);
    if (dEnd >= 0) {
      spoken += degree;
      end = dEnd;
    }
  }
  t.Spoken = spoken;
  t.End = end;
  return t;
}

bool IsRangeSeparator(QChar c) {
  return c == u'-' || c == u'~' || c == u'\xFF5E' || c == u'\xFF0D' || c == u'\x2014' ||
         c == u'\x2013';
}

bool IsMinusSign(QChar c) { return c == u'-' || c == u'\xFF0D' || c == u'\x2212'; }

// After a number with a unit word (5月1日, 3天, 10度): a separator and a number start the far end
// of a range.
bool AfterNumberWithUnit(QStringView text, qsizetype i) {
  if (i < 2) return false;
  const QChar unit = text[i - 1];
  return (IsHan(unit) || unit == u'\x2103') && IsDigitAt(text, i - 2);
}
} // namespace

QString ChineseWholeNumber(const QString &digits) {
  for (QChar c : digits)
    if (DigitValue(c) < 0) return digits;
  return WholeNumberText(QStringView(digits), -1, QStringView(digits), QStringView());
}

// A service or hotline number at i: 400 or 800 and seven more digits, written whole or in
// groups 3-3-4 with dashes or blanks ("400-820-8820", "800 810 8888"). Returns its end, or
// -1; digits gets the ten digits.
qsizetype MatchServiceNumber(QStringView text, qsizetype i, QString *digits) {
  if (i > 0 && (DigitValue(text[i - 1]) >= 0 || text[i - 1] == u'.')) return -1;
  const qsizetype first = DigitRunEnd(text, i);
  const QStringView head = text.sliced(i, first - i);
  if (!(head.startsWith(u"400") || head.startsWith(u"800"))) return -1;
  qsizetype end = first;
  QString all = head.toString();
  if (all.size() == 3) {
    // Two more groups, three and four digits, each after one dash or blank.
    for (int len : {3, 4}) {
      if (end >= text.size() || !QStringView(u"- \x2010\x2013").contains(text[end])) return -1;
      const qsizetype groupEnd = DigitRunEnd(text, end + 1);
      if (groupEnd - end - 1 != len) return -1;
      all += text.sliced(end + 1, len);
      end = groupEnd;
    }
  }
  if (all.size() != 10) return -1;
  if (end < text.size() && (DigitValue(text[end]) >= 0 || text[end] == u'.')) return -1;
  *digits = all;
  return end;
}

// A version number at i: three or more numbers joined by dots ("3.2.1", "10.15.7"), each read
// as a number and the dots as 点. Returns its end, or -1.
qsizetype MatchVersion(QStringView text, qsizetype i, QString *out) {
  if (i > 0 && (DigitValue(text[i - 1]) >= 0 || text[i - 1] == u'.')) return -1;
  QStringList parts;
  qsizetype end = i;
  for (;;) {
    const qsizetype runEnd = DigitRunEnd(text, end);
    // At most three digits a part: 2024.05.01 is a date.
    if (runEnd == end || runEnd - end > 3) return -1;
    parts << text.sliced(end, runEnd - end).toString();
    end = runEnd;
    if (end + 1 < text.size() && text[end] == u'.' && IsDigitAt(text, end + 1))
      ++end;
    else
      break;
  }
  if (parts.size() < 3) return -1;
  QStringList spoken;
  for (const QString &p : parts)
    spoken << NumberText(RunValue(p));
  *out = spoken.join(u'点');
  return end;
}

QString ChineseSpeechText(const QString &text) {
  const QStringView view(text);
  QString out;
  out.reserve(text.size() + text.size() / 4);
  qsizetype i = 0;
  while (i < view.size()) {
    const QChar c = view[i];
    if (DigitValue(c) < 0) {
      if (IsDigitAt(view, i + 1) && (IsRangeSeparator(c) || IsMinusSign(c))) {
        // 5月1日-5月5日, 3天~5天: a range between numbers with their units.
        if (IsRangeSeparator(c) && AfterNumberWithUnit(view, i)) {
          out += u'到';
          ++i;
          continue;
        }
        // A minus sign: before a number, not after a letter, digit or closing bracket.
        const bool minus =
            IsMinusSign(c) && (i == 0 || !(view[i - 1].isLetterOrNumber() && !IsHan(view[i - 1])));
        if (minus && !(i > 0 && QStringView(u")）]").contains(view[i - 1]))) {
          const TToken t = ReadToken(view, i + 1);
          if (t.Kind == TToken::Number) {
            QString spoken = t.Spoken;
            const bool degrees =
                spoken.endsWith(u'度') || (t.End < view.size() && (view[t.End] == u'度'));
            out += degrees ? QStringLiteral("零下") : QStringLiteral("负");
            out += spoken;
            i = t.End;
            continue;
          }
        }
      }
      // Copy the stretch up to the next digit or sign in one go.
      qsizetype j = i + 1;
      while (j < view.size() && DigitValue(view[j]) < 0 && !IsRangeSeparator(view[j]) &&
             !IsMinusSign(view[j]))
        ++j;
      out += view.sliced(i, j - i);
      i = j;
      continue;
    }
    {
      QString special;
      qsizetype end = MatchServiceNumber(view, i, &special);
      if (end >= 0) {
        out += PhoneDigits(special);
        i = end;
        continue;
      }
      if ((end = MatchVersion(view, i, &special)) >= 0) {
        out += special;
        i = end;
        continue;
      }
    }
    TToken t = ReadToken(view, i);
    // A range: 8:00-9:30, 3-5天, 2024-2025学年, 10~20人 is read with 到; the near end takes
    // its role from the words after the far end (2-3个 is 两到三个).
    if (t.End < view.size() && IsRangeSeparator(view[t.End]) && IsDigitAt(view, t.End + 1) &&
        t.Kind != TToken::Code) {
      const bool timeRange = t.Kind == TToken::Time;
      const TToken far = ReadToken(view, t.End + 1, -1, timeRange);
      const bool same = far.Kind == t.Kind && far.Kind != TToken::Code;
      const bool ascending = t.Kind != TToken::Number || t.Value < far.Value;
      if (same && ascending) {
        const TToken near = ReadToken(view, i, far.End, timeRange);
        QString nearSpoken = near.End == t.End ? near.Spoken : t.Spoken;
        if (far.Percent && !t.Percent) nearSpoken = QStringLiteral("百分之") + nearSpoken;
        out += nearSpoken + u'到' + far.Spoken;
        i = far.End;
        continue;
      }
    }
    out += t.Spoken;
    i = t.End;
  }
  return out;
}
