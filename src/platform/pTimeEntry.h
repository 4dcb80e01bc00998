#pragma once
// Time and date fields as people type them. Every time field of the program (items, settings,
// shutdown times) is a TTimeEdit and every date field a TDateEdit: a line edit that takes
// "8:30", "08:30:00", "0830", "083000" (or "2027-1-5", "2027/01/05", "2027.1.5", "20270105"),
// selects all when it gets the focus, shows an entry that is not a time or date in red and
// reports it as invalid, so that a window refuses to save it instead of storing midnight.
#include <QDate>
#include <QLineEdit>
#include <QTime>
#include <optional>

class QCalendarWidget;

namespace TimeEntry {
// The time or date a typed or pasted text means, or nothing when it means none.
std::optional<QTime> ParseTime(const QString &text);
std::optional<QDate> ParseDate(const QString &text);
// The message that refuses an entry, naming the field ("开始时间").
QString InvalidTimeMessage(const QString &field);
QString InvalidDateMessage(const QString &field);
} // namespace TimeEntry

// The common part: select all on focus, red when the text means nothing, the canonical text
// once editing is finished.
class TEntryEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TEntryEdit(QWidget *parent = nullptr);
  // The text means a value (an empty text does not).
  bool IsValid() const { return FValid; }

protected:
  void focusInEvent(QFocusEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  // The value of a text, and the canonical text of the current value.
  virtual bool Parse(const QString &text) = 0;
  virtual QString Canonical() const = 0;
  virtual void EmitChanged() = 0;
  void Reparse();

private:
  void ShowValidity();
  bool FValid = false;
  bool FSelectOnRelease = false;
};

class TTimeEdit : public TEntryEdit {
  Q_OBJECT
  Q_PROPERTY(QTime time READ time WRITE setTime NOTIFY timeChanged USER true)
public:
  explicit TTimeEdit(QWidget *parent = nullptr);
  // The time shown; an invalid QTime when the text is not a time.
  QTime time() const { return IsValid() ? FTime : QTime(); }
  void setTime(const QTime &time);

signals:
  void timeChanged(const QTime &time);

protected:
  bool Parse(const QString &text) override;
  QString Canonical() const override;
  void EmitChanged() override { emit timeChanged(time()); }

private:
  QTime FTime;
};

class TDateEdit : public TEntryEdit {
  Q_OBJECT
  Q_PROPERTY(QDate date READ date WRITE setDate NOTIFY dateChanged USER true)
public:
  explicit TDateEdit(QWidget *parent = nullptr);
  // The date shown; an invalid QDate when the text is not a date.
  QDate date() const { return IsValid() ? FDate : QDate(); }
  void setDate(const QDate &date);
  // The calendar pop-up (opened by the button at the field's end or Alt+Down); null until
  // it was first opened.
  QCalendarWidget *calendarWidget() const { return FCalendar; }
  void ShowCalendar();

signals:
  void dateChanged(const QDate &date);

protected:
  bool Parse(const QString &text) override;
  QString Canonical() const override;
  void EmitChanged() override { emit dateChanged(date()); }
  void keyPressEvent(QKeyEvent *e) override;

private:
  void TakeCalendarDate(const QDate &date);
  QDate FDate;
  QCalendarWidget *FCalendar = nullptr;
};
