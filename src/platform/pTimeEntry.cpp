/*
 * Parses typed times and dates, and builds the line edits that use those parsers. Every text
 * change runs Reparse, which calls the subclass's Parse, recolours the field, and emits the
 * subclass's change signal only when the canonical value differs. Finishing the edit replaces the
 * text with Canonical. TTimeEdit and TDateEdit differ only in their parser and canonical format,
 * plus a calendar pop-up for dates.
 */
#include "platform/pTimeEntry.h"

#include "platform/pClock.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

namespace {
// Only ASCII digits count: a field never reads other scripts' digits as a time.
bool AllDigits(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

std::optional<QTime> MakeTime(int h, int m, int s) {
  // QTime::isValid rejects hours above 23 and minutes or seconds above 59, so "2460" parses to
  // nothing.
  if (!QTime::isValid(h, m, s)) return std::nullopt;
  return QTime(h, m, s);
}
} // namespace

namespace TimeEntry {

std::optional<QTime> ParseTime(const QString &text) {
  QString t = text.trimmed();
  t.replace(QChar(0xFF1A), QLatin1Char(':')); // the full-width colon of a Chinese keyboard
  if (t.isEmpty()) return std::nullopt;
  if (t.contains(QLatin1Char(':'))) {
    // "8:30" gives v = {8, 30, 0}; "8:5" fails on its one-digit minutes, and "8:30:00:00" fails on
    // the part count.
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
    int v[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
      const QString p = parts[i].trimmed();
      // Hours one or two digits; minutes and seconds two, as written on every timetable.
      if (!AllDigits(p) || p.size() > 2 || (i > 0 && p.size() != 2)) return std::nullopt;
      v[i] = p.toInt();
    }
    return MakeTime(v[0], v[1], v[2]);
  }
  if (!AllDigits(t)) return std::nullopt;
  // Digits alone: "830" / "0830" (hours and minutes), "83000" / "083000" (and seconds).
  switch (t.size()) {
  case 3:
  case 4:
    // The last two digits are minutes and the rest are hours: "830" is 8 and 30.
    return MakeTime(t.left(t.size() - 2).toInt(), t.right(2).toInt(), 0);
  case 5:
  case 6:
    // For "083000", hours come from left(2), minutes from mid(2, 2) and seconds from right(2),
    // giving 08:30:00.
    return MakeTime(t.left(t.size() - 4).toInt(), t.mid(t.size() - 4, 2).toInt(),
                    t.right(2).toInt());
  default:
    return std::nullopt;
  }
}

std::optional<QDate> ParseDate(const QString &text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  int y = 0, m = 0, d = 0;
  if (AllDigits(t)) {
    // Only the compact yyyyMMdd form is accepted; "2027015" is refused rather than guessed.
    if (t.size() != 8) return std::nullopt;
    y = t.left(4).toInt();
    m = t.mid(4, 2).toInt();
    d = t.right(2).toInt();
  } else {
    // "2027-1-5", "2027/01/05", "2027.1.5", "2027年1月5日".
    if (t.endsWith(QChar(0x65E5))) t.chop(1);
    static const QRegularExpression separators(QStringLiteral("[-/.\\x{5E74}\\x{6708}]"));
    // Once the trailing day character is gone, the year and month characters split the text like
    // the ASCII separators do, so the written-out form gives three parts.
    const QStringList parts = t.split(separators);
    if (parts.size() != 3) return std::nullopt;
    const QString ys = parts[0].trimmed(), ms = parts[1].trimmed(), ds = parts[2].trimmed();
    if (!AllDigits(ys) || ys.size() != 4 || !AllDigits(ms) || ms.size() > 2 || !AllDigits(ds) ||
        ds.size() > 2)
      return std::nullopt;
    y = ys.toInt();
    m = ms.toInt();
    d = ds.toInt();
  }
  // Catches impossible days such as 2027-02-30 that the digit checks let through.
  if (!QDate::isValid(y, m, d)) return std::nullopt;
  return QDate(y, m, d);
}

QString InvalidTimeMessage(const QString &field) {
  return QStringLiteral("\"%1\" 不是有效的时间,请输入如 08:30:00、8:30 或 0830 的时间.").arg(field);
}

QString InvalidDateMessage(const QString &field) {
  return QStringLiteral("\"%1\" 不是有效的日期,请输入如 2027-01-05、2027/1/5 或 20270105 的日期.")
      .arg(field);
}

} // namespace TimeEntry

// ---- the common part ----

TEntryEdit::TEntryEdit(QWidget *parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &TEntryEdit::Reparse);
  // Once editing is done the field shows what will be stored.
  connect(this, &QLineEdit::editingFinished, this, [this] {
    if (FValid && text() != Canonical()) setText(Canonical());
  });
}

void TEntryEdit::Reparse() {
  // Canonical texts are compared rather than raw ones: turning "8:30" into "08:30" keeps 08:30:00
  // and emits nothing, while a text turning invalid emits once with an invalid value.
  const QString before = FValid ? Canonical() : QString();
  FValid = Parse(text());
  const QString after = FValid ? Canonical() : QString();
  ShowValidity();
  if (before != after) EmitChanged();
}

void TEntryEdit::ShowValidity() {
  // An empty field is invalid but not shown red, so a cleared field does not look like a typing
  // error.
  const bool red = !FValid && !text().trimmed().isEmpty();
  // The property remembers the shown state, so the palette is only touched when the state flips.
  if (property("invalidEntry").toBool() == red) return;
  setProperty("invalidEntry", red);
  if (red) {
    QPalette p = palette();
    p.setColor(QPalette::Text, QColor(Qt::red));
    setPalette(p);
  } else {
    setPalette(QPalette());
  }
}

void TEntryEdit::focusInEvent(QFocusEvent *e) {
  QLineEdit::focusInEvent(e);
  // A click would place the cursor where it landed; the whole entry is selected once the
  // click is over, so that what is typed replaces it.
  if (e->reason() == Qt::MouseFocusReason)
    FSelectOnRelease = true;
  else
    selectAll();
}

void TEntryEdit::mouseReleaseEvent(QMouseEvent *e) {
  QLineEdit::mouseReleaseEvent(e);
  if (FSelectOnRelease) {
    FSelectOnRelease = false;
    if (!hasSelectedText()) selectAll(); // a drag that selected a part keeps it
  }
}

// A double click selects the whole entry, not the digits between two colons.
void TEntryEdit::mouseDoubleClickEvent(QMouseEvent *e) {
  QLineEdit::mouseDoubleClickEvent(e);
  selectAll();
}

// ---- time ----

TTimeEdit::TTimeEdit(QWidget *parent) : TEntryEdit(parent) {
  setPlaceholderText(QStringLiteral("时:分:秒"));
  setMaxLength(20);
  // Setting the text runs Reparse, so the field starts valid at midnight.
  setTime(QTime(0, 0, 0));
}

void TTimeEdit::setTime(const QTime &time) {
  setText(time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString());
}

bool TTimeEdit::Parse(const QString &text) {
  const std::optional<QTime> t = TimeEntry::ParseTime(text);
  if (t) FTime = *t;
  return t.has_value();
}

QString TTimeEdit::Canonical() const { return FTime.toString(QStringLiteral("HH:mm:ss")); }

// ---- date ----

TDateEdit::TDateEdit(QWidget *parent) : TEntryEdit(parent) {
  setPlaceholderText(QStringLiteral("年-月-日"));
  setMaxLength(20);
  QAction *calendar =
      addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  calendar->setObjectName(QStringLiteral("calendarButton"));
  calendar->setToolTip(QStringLiteral("日历"));
  connect(calendar, &QAction::triggered, this, &TDateEdit::ShowCalendar);
  // Starts on the current date from Clock, valid like the time field.
  setDate(Clock::now().date());
}

void TDateEdit::setDate(const QDate &date) {
  setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString());
}

bool TDateEdit::Parse(const QString &text) {
  const std::optional<QDate> d = TimeEntry::ParseDate(text);
  if (d) FDate = *d;
  return d.has_value();
}

QString TDateEdit::Canonical() const { return FDate.toString(QStringLiteral("yyyy-MM-dd")); }

void TDateEdit::keyPressEvent(QKeyEvent *e) {
  // F4 or Alt+Down opens the calendar instead of reaching the line edit.
  if (e->key() == Qt::Key_F4 || ((e->modifiers() & Qt::AltModifier) && e->key() == Qt::Key_Down)) {
    ShowCalendar();
    return;
  }
  TEntryEdit::keyPressEvent(e);
}

void TDateEdit::ShowCalendar() {
  // The pop-up is made on first use and kept; later calls only reposition and show it.
  if (!FCalendar) {
    FCalendar = new QCalendarWidget(this);
    FCalendar->setObjectName(QStringLiteral("calendar"));
    FCalendar->setWindowFlags(Qt::Popup);
    FCalendar->setFirstDayOfWeek(Qt::Monday);
    FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    connect(FCalendar, &QCalendarWidget::clicked, this, &TDateEdit::TakeCalendarDate);
    connect(FCalendar, &QCalendarWidget::activated, this, &TDateEdit::TakeCalendarDate);
  }
  // An invalid entry opens the calendar on today's date.
  FCalendar->setSelectedDate(IsValid() ? FDate : Clock::now().date());
  FCalendar->adjustSize();
  // Placed just below the field's bottom-left corner, in screen coordinates as a popup needs.
  FCalendar->move(mapToGlobal(rect().bottomLeft()));
  FCalendar->show();
  FCalendar->setFocus(Qt::PopupFocusReason);
}

void TDateEdit::TakeCalendarDate(const QDate &date) {
  setDate(date);
  FCalendar->hide();
  setFocus(Qt::PopupFocusReason);
  // Emitted by hand so that listeners of editingFinished treat a picked date like a typed one.
  emit editingFinished();
}
