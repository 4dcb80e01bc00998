// Time and date fields typed into as a person would: clicks, Ctrl+A, keys, a paste and the
// calendar pop-up, through the real widgets and real events. Each row is one way of typing.
#include "platform/pTimeEntry.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// How the field is reached before typing.
enum class TReach { ClickMiddle, ClickEnd, Tab, CtrlA, DoubleClick };
} // namespace
// Declaring the enum as a metatype lets it serve as a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(TReach)

class TestTimeEntry : public QObject {
  Q_OBJECT
  std::unique_ptr<QWidget> FWindow;
  // First in the layout, so focus leaving it by Tab lands on FTime.
  QLineEdit *FBefore = nullptr; // the field focus comes from
  TTimeEdit *FTime = nullptr;
  TDateEdit *FDate = nullptr;

  // Focus is moved to the field before the target first, so each way of reaching gives the target
  // a real focus-in from elsewhere; callers then check the whole entry is selected.
  void Reach(QLineEdit *field, TReach how) {
    // Focus starts on the field before this one in the tab order.
    QWidget *before = field == FDate ? static_cast<QWidget *>(FTime) : FBefore;
    before->setFocus();
    // setFocus on a shown window is completed through events, so the check is retried until it
    // holds.
    QTRY_VERIFY_WITH_TIMEOUT(before->hasFocus(), 2000);
    const QPoint middle = field->rect().center();
    switch (how) {
    case TReach::ClickMiddle:
      QTest::mouseClick(field, Qt::LeftButton, {}, middle);
      break;
    case TReach::ClickEnd:
      // Thirty pixels in from the right edge, on the same height as the middle, for a click near
      // the end of the text.
      QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 30, middle.y()));
      break;
    case TReach::Tab:
      // Tab goes to the field before, so focus moves forward: FBefore to FTime, FTime to FDate.
      QTest::keyClick(before, Qt::Key_Tab);
      break;
    case TReach::CtrlA:
      QTest::mouseClick(field, Qt::LeftButton, {}, middle);
      QTest::keyClick(field, Qt::Key_End); // the click's selection gone: Ctrl+A must do it
      QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
      break;
    case TReach::DoubleClick:
      // The single click gives focus first, so the double-click lands on a field that already has
      // it.
      QTest::mouseClick(field, Qt::LeftButton, {}, middle);
      QTest::mouseDClick(field, Qt::LeftButton, {}, middle);
      break;
    }
    // Clicks and Tab change focus through events, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 2000);
  }

  // Types text key by key (what is not ASCII arrives from the input method, as Chinese does);
  // a text that starts with "paste:" is pasted with Ctrl+V.
  static void Type(QLineEdit *field, const QString &text) {
    // "paste:" is six characters; mid(6) keeps the rest as it stands, so "paste: 08:30:15 \n" puts
    // " 08:30:15 \n" on the clipboard, spaces and newline included.
    if (text.startsWith(QStringLiteral("paste:"))) {
      QGuiApplication::clipboard()->setText(text.mid(6));
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
      return;
    }
    for (QChar c : text) {
      // keyClick takes a char, so only ASCII goes as keys; "：" or "年" arrive as input-method
      // commits of one character each.
      if (c.unicode() < 0x80) {
        QTest::keyClick(field, char(c.unicode()));
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(field, &commit);
      }
    }
  }

  static bool ShownRed(const QLineEdit *field) {
    // A refused entry is recognised by its text colour being exactly Qt::red.
    return field->palette().color(QPalette::Text) == QColor(Qt::red);
  }

private slots:
  void initTestCase() {
    FWindow = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(FWindow.get());
    FBefore = new QLineEdit;
    FTime = new TTimeEdit;
    FDate = new TDateEdit;
    layout->addWidget(FBefore);
    layout->addWidget(FTime);
    layout->addWidget(FDate);
    FWindow->resize(300, 120);
    FWindow->show();
    // The window must be active for focus changes and key events to reach the fields.
    QApplication::setActiveWindow(FWindow.get());
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
  }
  void cleanupTestCase() { FWindow.reset(); }

  void typedTimes_data() {
    QTest::addColumn<TReach>("reach");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QTime>("stored"); // invalid: refused, shown red
    // t830 is 08:30:00, t830s is 08:30:15, none is an invalid QTime meaning "refused".
    const QTime t830(8, 30), t830s(8, 30, 15), none;
    QTest::newRow("click middle, 08:30:00") << TReach::ClickMiddle << "08:30:00" << t830;
    QTest::newRow("click end, 8:30") << TReach::ClickEnd << "8:30" << t830;
    QTest::newRow("Ctrl+A, 08:30:00") << TReach::CtrlA << "08:30:00" << t830;
    QTest::newRow("Ctrl+A, 8:30:00") << TReach::CtrlA << "8:30:00" << t830;
    QTest::newRow("tab, 08:30") << TReach::Tab << "08:30" << t830;
    // Bare digits: four read as hours and minutes (0830 is 08:30), six as hours, minutes and
    // seconds (083015 is 08:30:15); seven are refused below.
    QTest::newRow("tab, 0830") << TReach::Tab << "0830" << t830;
    QTest::newRow("tab, 083015") << TReach::Tab << "083015" << t830s;
    QTest::newRow("double click, 8:30:15") << TReach::DoubleClick << "8:30:15" << t830s;
    QTest::newRow("full-width colon") << TReach::Tab << "8：30" << t830;
    QTest::newRow("pasted with spaces") << TReach::ClickMiddle << "paste: 08:30:15 \n" << t830s;
    QTest::newRow("last second") << TReach::Tab << "23:59:59" << QTime(23, 59, 59);
    QTest::newRow("midnight typed") << TReach::Tab << "0:00" << QTime(0, 0);
    QTest::newRow("25:00") << TReach::ClickMiddle << "25:00" << none;
    // 24:00:00 is refused; 23:59:59 above is the last accepted time.
    QTest::newRow("24:00:00") << TReach::Tab << "24:00:00" << none;
    QTest::newRow("8:60") << TReach::Tab << "8:60" << none;
    QTest::newRow("8:3") << TReach::Tab << "8:3" << none;
    QTest::newRow("letters") << TReach::Tab << "八点半" << none;
    QTest::newRow("hour alone") << TReach::Tab << "8" << none;
    QTest::newRow("seven digits") << TReach::Tab << "0830001" << none;
    QTest::newRow("four parts") << TReach::Tab << "8:30:00:00" << none;
  }
  void typedTimes() {
    QFETCH(TReach, reach);
    QFETCH(QString, typed);
    QFETCH(QTime, stored);
    // Each row starts from midnight, so whether timeChanged must fire depends only on what the row
    // stores.
    FTime->setTime(QTime(0, 0, 0));
    QSignalSpy changed(FTime, &TTimeEdit::timeChanged);
    Reach(FTime, reach);
    // Every way of reaching must leave the whole entry selected, so typing replaces it instead of
    // inserting into it.
    QVERIFY2(FTime->selectedText() == FTime->text(), "the whole entry is selected on focus");
    Type(FTime, typed);
    QCOMPARE(FTime->time(), stored);
    QCOMPARE(FTime->IsValid(), stored.isValid());
    QCOMPARE(ShownRed(FTime), !stored.isValid());
    // Leaving the field shows what will be stored.
    QTest::keyClick(FTime, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(!FTime->hasFocus(), 2000);
    if (stored.isValid()) {
      QCOMPARE(FTime->text(), stored.toString(QStringLiteral("HH:mm:ss")));
      // Midnight stores the same time the row started with, so only it may end without
      // timeChanged; every other valid row must have emitted.
      if (stored != QTime(0, 0)) QVERIFY(!changed.isEmpty());
      // When the spy is empty (the midnight row) the comparison is of stored with itself and
      // passes.
      QCOMPARE(changed.isEmpty() ? stored : changed.last().first().toTime(), stored);
    } else {
      // A refused entry still emits timeChanged, carrying an invalid time.
      QVERIFY(!changed.isEmpty());
      QVERIFY(!changed.last().first().toTime().isValid());
    }
  }

  void typedDates_data() {
    QTest::addColumn<TReach>("reach");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("stored");
    const QDate d(2027, 1, 5), none;
    QTest::newRow("2027-1-5") << TReach::ClickMiddle << "2027-1-5" << d;
    QTest::newRow("2027-01-01 after Ctrl+A") << TReach::CtrlA << "2027-01-01" << QDate(2027, 1, 1);
    QTest::newRow("2027/01/05") << TReach::Tab << "2027/01/05" << d;
    QTest::newRow("2027.1.5") << TReach::ClickEnd << "2027.1.5" << d;
    QTest::newRow("20270105") << TReach::Tab << "20270105" << d;
    QTest::newRow("2027年1月5日") << TReach::Tab << "2027年1月5日" << d;
    QTest::newRow("pasted") << TReach::DoubleClick << "paste:2027-01-05\n" << d;
    QTest::newRow("29 February of a leap year") << TReach::Tab << "2028-2-29" << QDate(2028, 2, 29);
    QTest::newRow("29 February otherwise") << TReach::Tab << "2027-2-29" << none;
    QTest::newRow("month 13") << TReach::Tab << "2027-13-01" << none;
    QTest::newRow("two-digit year") << TReach::Tab << "27-1-5" << none;
    QTest::newRow("seven digits") << TReach::Tab << "2027015" << none;
    QTest::newRow("words") << TReach::Tab << "明天" << none;
  }
  void typedDates() {
    QFETCH(TReach, reach);
    QFETCH(QString, typed);
    QFETCH(QDate, stored);
    // The starting date equals none of the rows' stored dates, so a row that accepted nothing
    // could not pass.
    FDate->setDate(QDate(2026, 12, 14));
    Reach(FDate, reach);
    QCOMPARE(FDate->selectedText(), FDate->text());
    Type(FDate, typed);
    QCOMPARE(FDate->date(), stored);
    QCOMPARE(ShownRed(FDate), !stored.isValid());
    // Return commits the entry; an accepted date is then shown as yyyy-MM-dd, so "2027年1月5日"
    // becomes "2027-01-05".
    QTest::keyClick(FDate, Qt::Key_Return);
    if (stored.isValid()) QCOMPARE(FDate->text(), stored.toString(QStringLiteral("yyyy-MM-dd")));
  }

  // The calendar pop-up: opened by the button at the field's end, a day chosen with the keys.
  void calendarPopUp() {
    FDate->setDate(QDate(2027, 1, 5));
    QToolButton *button = nullptr;
    // The last visible tool button among the field's children is taken as the calendar button;
    // hidden ones are skipped.
    for (QToolButton *b : FDate->findChildren<QToolButton *>())
      if (b->isVisible()) button = b;
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCalendarWidget *calendar = FDate->calendarWidget();
    QVERIFY(calendar);
    QTRY_VERIFY_WITH_TIMEOUT(calendar->isVisible(), 2000);
    // The pop-up opens on the field's own date.
    QCOMPARE(calendar->selectedDate(), QDate(2027, 1, 5));
    QWidget *grid = calendar->findChild<QAbstractItemView *>();
    QVERIFY(grid);
    // Right moves one day and Down one week: 2027-01-05 becomes 01-06, then 01-13; Return picks it
    // and closes the pop-up.
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!calendar->isVisible(), 2000);
    QCOMPARE(FDate->date(), QDate(2027, 1, 13));
    QCOMPARE(FDate->text(), QStringLiteral("2027-01-13"));
    // F4 opens it from the keyboard; Esc closes it and keeps the date.
    FDate->setFocus();
    QTest::keyClick(FDate, Qt::Key_F4);
    QTRY_VERIFY_WITH_TIMEOUT(calendar->isVisible(), 2000);
    // Escape goes to the calendar's grid, where the arrow keys went above.
    QTest::keyClick(calendar->findChild<QAbstractItemView *>(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!calendar->isVisible(), 2000);
    QCOMPARE(FDate->date(), QDate(2027, 1, 13));
  }
};

// QTEST_MAIN rather than the GUI-less form, because the widgets need a QApplication.
QTEST_MAIN(TestTimeEntry)
#include "tst_timeentry.moc"
