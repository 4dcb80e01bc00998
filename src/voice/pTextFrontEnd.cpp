#include "voice/pTextFrontEnd.h"

#include <QDate>
#include <QStringView>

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

qint64 RunValue(QStringView digits) {
  qint64 value = 0;
  for (QChar c : digits)
    value = value * 10 + DigitValue(c);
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

QString WholeNumberText(QStringView digits) {
  if (digits.isEmpty()) return {};
  if ((digits.size() > 1 && DigitValue(digits[0]) == 0) || digits.size() > kMaxAmountDigits)
    return DigitByDigit(digits);
  return NumberText(RunValue(digits));
}

QString HourText(int hour) { return hour == 2 ? QStringLiteral("两") : NumberText(hour); }

// A date "yyyy-mm-dd" (or with "/", or their full-width forms) starting at i; the end of the match
// or -1.
qsizetype MatchDate(QStringView text, qsizetype i, QString *out) {
  const qsizetype yEnd = DigitRunEnd(text, i);
  if (yEnd - i != 4 || yEnd >= text.size()) return -1;
  const QChar sep = text[yEnd];
  if (sep != u'-' && sep != u'/' && sep != u'\xFF0D' && sep != u'\xFF0F') return -1;
  const qsizetype mEnd = DigitRunEnd(text, yEnd + 1);
  if (mEnd - yEnd - 1 < 1 || mEnd - yEnd - 1 > 2 || mEnd >= text.size() || text[mEnd] != sep)
    return -1;
  const qsizetype dEnd = DigitRunEnd(text, mEnd + 1);
  if (dEnd - mEnd - 1 < 1 || dEnd - mEnd - 1 > 2) return -1;
  const int year = int(RunValue(text.sliced(i, 4)));
  const int month = int(RunValue(text.sliced(yEnd + 1, mEnd - yEnd - 1)));
  const int day = int(RunValue(text.sliced(mEnd + 1, dEnd - mEnd - 1)));
  if (!QDate::isValid(year, month, day)) return -1;
  *out =
      DigitByDigit(text.sliced(i, 4)) + u'年' + NumberText(month) + u'月' + NumberText(day) + u'日';
  return dEnd;
}

// A clock time "h:nn", "hh:nn" or "hh:nn:ss" starting at i; the end of the match or -1.
qsizetype MatchTime(QStringView text, qsizetype i, QString *out) {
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
  if (hour > 23 || minute > 59 || second > 59) return -1;
  QString t = HourText(hour) + u'点';
  if (minute == 0 && second == 0) {
    t += u'整';
  } else {
    if (minute > 0 && minute < 10) t += u'零'; // 八点零五分
    t += NumberText(minute) + u'分';           // 八点零分九秒 when only seconds remain
    if (second != 0) t += NumberText(second) + u'秒';
  }
  *out = t;
  return end;
}

// A number with an optional decimal part and an optional percent sign starting at i.
qsizetype MatchNumber(QStringView text, qsizetype i, QString *out) {
  const qsizetype intEnd = DigitRunEnd(text, i);
  // A four-digit year before 年 is read digit by digit, as in a date.
  if (intEnd - i == 4 && intEnd < text.size() && text[intEnd] == u'年') {
    *out = DigitByDigit(text.sliced(i, 4));
    return intEnd;
  }
  QString t = WholeNumberText(text.sliced(i, intEnd - i));
  qsizetype end = intEnd;
  const bool afterDottedNumber = i >= 2 && text[i - 1] == u'.' && IsDigitAt(text, i - 2);
  if (!afterDottedNumber && intEnd < text.size() && text[intEnd] == u'.' &&
      IsDigitAt(text, intEnd + 1)) {
    const qsizetype fracEnd = DigitRunEnd(text, intEnd + 1);
    // 1.2.3 (a version, an address) is no decimal number.
    const bool dotted =
        fracEnd < text.size() && text[fracEnd] == u'.' && IsDigitAt(text, fracEnd + 1);
    if (!dotted) {
      t += u'点' + DigitByDigit(text.sliced(intEnd + 1, fracEnd - intEnd - 1));
      end = fracEnd;
    }
  }
  if (IsPercentAt(text, end)) {
    t = QStringLiteral("百分之") + t;
    ++end;
  }
  *out = t;
  return end;
}
} // namespace

QString ChineseWholeNumber(const QString &digits) {
  for (QChar c : digits)
    if (DigitValue(c) < 0) return digits;
  return WholeNumberText(digits);
}

QString ChineseSpeechText(const QString &text) {
  const QStringView view(text);
  QString out;
  out.reserve(text.size() + text.size() / 4);
  qsizetype i = 0;
  while (i < view.size()) {
    if (DigitValue(view[i]) < 0) {
      // Copy the stretch up to the next digit in one go.
      qsizetype j = i + 1;
      while (j < view.size() && DigitValue(view[j]) < 0)
        ++j;
      out += view.sliced(i, j - i);
      i = j;
      continue;
    }
    QString spoken;
    qsizetype end = MatchDate(view, i, &spoken);
    if (end < 0) end = MatchTime(view, i, &spoken);
    if (end < 0) end = MatchNumber(view, i, &spoken);
    out += spoken;
    i = end;
  }
  return out;
}
