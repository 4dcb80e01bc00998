// The editing windows driven through their widgets, as an operator would, with message boxes
// and file dialogs answered by script; each round trip ends by reading the database.
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pOfficeBundle.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "editors/pFormList.h"
#include "editors/pFormMList.h"
#include "editors/pFormPlan.h"
#include "editors/pGroupAdmin.h"
#include "editors/pGroupModi.h"
#include "editors/pListEdit.h"
#include "editors/pMoveToGroup.h"
#include "editors/pSelectList.h"
#include "editors/pSongListModel.h"
#include "platform/pDialogs.h"
#include "platform/pShell.h"
#include "platform/pTimeEntry.h"
#include "testsupport/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace {
// Looks a descendant up by object name. A missing one aborts the whole run with its name, so a
// renamed widget fails loudly instead of dereferencing null.
template <class T> T *Child(QObject *w, const char *name) {
  T *c = w->findChild<T *>(QString::fromLatin1(name));
  if (!c) qFatal("no child %s", name);
  return c;
}
// click() emits the button's signals as a user click would, for push and tool buttons alike.
void Click(QObject *w, const char *name) { Child<QAbstractButton>(w, name)->click(); }
void SetText(QObject *w, const char *name, const QString &text) {
  auto *e = Child<QLineEdit>(w, name);
  e->setText(text);
  // setText on its own does not emit textEdited. Emitting it by hand lets windows that react only
  // to user edits see the change.
  emit e->textEdited(text);
}
// Runs a query whose first column is a number, usually count(*). The values bind to the ?
// placeholders in order, so names holding quotes need no escaping.
int Count(const QString &sql, const QVariantList &values = {}) {
  TQuery q;
  q.Exec(sql, values);
  return q.Value(0).toInt();
}
// Returns an empty text when no message has been logged since init cleared the log. An expected
// empty message therefore means that none was shown.
QString LastText() { return Dialogs::Log().isEmpty() ? QString() : Dialogs::Log().last().Text; }
// Runs work on the modal window that is about to open (the next one shown).
void OnModal(std::function<void(QWidget *)> work) {
  QTimer::singleShot(0, [work] {
    QWidget *w = QApplication::activeModalWidget();
    if (!w) qFatal("no modal window");
    work(w);
  });
}
// An item of the given name, times, value and type, as the item editor saves it.
TScheduleItem Item(const QString &name, const QString &s, const QString &e, const QString &value,
                   int type) {
  TScheduleItem it;
  it.Name = name;
  it.StartTime = s;
  it.EndTime = e;
  it.Value = value;
  it.Type = type;
  return it;
}
// The old selection is cleared so that only this row is selected, and the row is also made current
// because a window may read either one.
void SelectRow(QTreeWidget *list, int row) {
  list->clearSelection();
  list->topLevelItem(row)->setSelected(true);
  list->setCurrentItem(list->topLevelItem(row));
}
// Selects the rows of a model/view list (the first one current).
void SelectRows(QAbstractItemView *view, const QList<int> &rows) {
  QItemSelectionModel *sel = view->selectionModel();
  sel->clearSelection();
  for (const int r : rows)
    sel->select(view->model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (!rows.isEmpty())
    sel->setCurrentIndex(view->model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}
// Returns the display text of that cell.
QString Cell(const QAbstractItemView *view, int row, int column) {
  return view->model()->index(row, column).data().toString();
}
// The names shown by the song list editor, in list order, each checked against its number.
QStringList SongNames(const QAbstractItemView *view) {
  QStringList names;
  for (int r = 0; r < view->model()->rowCount(); ++r) {
    if (Cell(view, r, TSongListModel::colNumber) != QString::number(r + 1)) return {"misnumbered"};
    names << Cell(view, r, TSongListModel::colName);
  }
  return names;
}
} // namespace

// Drives the editor windows through their widgets. Message boxes are answered by FAnswer, file
// dialogs return FFiles, and every test starts on a fresh database.
class TestEditorsWindows : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanup();

  void playSheetName_data();
  void playSheetName();
  void playSheetManagerRoundTrip();
  void copyDialog();
  void itemChecks_data();
  void itemChecks();
  void itemTypedTimes_data();
  void itemTypedTimes();
  void contentsRoundTrip();
  void contentsWithoutPlaySheet();
  void saveQuestionOnClose();
  void voiceItemStopsWhenDone();
  void songListRoundTrip();
  void songListChecks_data();
  void songListChecks();
  void songListEdits_data();
  void songListEdits();
  void officeSongListReadOnly();
  void chooserNone();
  void planRoundTrip();
  void planTickedDayWithoutSheet();
  void noPlayDates();
  void specialDays();
  void newAnnouncementText();
  void droppedFiles();
  void auditionOnOwnPlayer();
  void playSheetDeletedMeanwhile();
  void officeSheetReadOnly_data();
  void officeSheetReadOnly();

private:
  // Holds the per-test database directory, as in the window-free helper test.
  std::unique_ptr<QTemporaryDir> FDir;
  // Answer given to any message that offers Yes; init sets it back to Yes for each test.
  QMessageBox::StandardButton FAnswer = QMessageBox::Yes;
  // Paths that the scripted file dialog returns. An empty list stands for a cancelled dialog.
  QStringList FFiles;
};

void TestEditorsWindows::initTestCase() {
  // The scripts are installed once for the whole run. They read FAnswer and FFiles each time they
  // are called, so a test steers them by changing the fields. Messages without a Yes button are
  // answered with Ok.
  Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
    return m.Buttons & QMessageBox::Yes ? FAnswer : QMessageBox::Ok;
  });
  Dialogs::SetFileScript([this](const QString &) { return FFiles; });
}

// Each test starts with a new database, an empty message log, Yes as the answer and no files.
void TestEditorsWindows::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  ADOMain().Open(TestSupport::MakeDatabase(FDir->path()));
  Dialogs::ClearLog();
  FAnswer = QMessageBox::Yes;
  FFiles.clear();
}

void TestEditorsWindows::cleanup() {
  ADOMain().Close();
  FDir.reset();
}

// typed is trimmed before it is checked. Tag 0 adds a new sheet; a nonzero tag renames the sheet
// with that id. Id 1 is 早操, so keeping its own name is accepted, while taking O'Neil's name is
// refused.
void TestEditorsWindows::playSheetName_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("tag");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<QString>("message");
  QTest::newRow("empty") << "" << 0 << false << "请输入播放单名称.";
  QTest::newRow("blanks") << "   " << 0 << false << "请输入播放单名称.";
  QTest::newRow("duplicate") << " 早操 " << 0 << false << "播放单名称:\"早操\" 已存在,请重新输入.";
  QTest::newRow("duplicate quote")
      << "O'Neil" << 0 << false << "播放单名称:\"O'Neil\" 已存在,请重新输入.";
  QTest::newRow("new trimmed") << "  午休  " << 0 << true << "";
  QTest::newRow("rename to own name") << "早操" << 1 << true << "";
  QTest::newRow("rename to another")
      << "O'Neil" << 1 << false << "播放单名称:\"O'Neil\" 已存在,请重新输入.";
}

void TestEditorsWindows::playSheetName() {
  QFETCH(QString, typed);
  QFETCH(int, tag);
  QFETCH(bool, accepted);
  QFETCH(QString, message);
  // The first sheet must get id 1 so that the rename rows, which use tag 1, act on 早操.
  QCOMPARE(Schedule().AddPlaySheet(QStringLiteral("早操")), 1);
  Schedule().AddPlaySheet(QStringLiteral("O'Neil"));
  TfrmGroupModi d;
  d.Prepare(QStringLiteral("添加播放单"), typed, tag);
  // The result is set to Rejected first, so an Accepted result afterwards can only come from the
  // OK click.
  d.setResult(QDialog::Rejected);
  Click(&d, "_OK");
  QCOMPARE(d.result() == QDialog::Accepted, accepted);
  QCOMPARE(LastText(), message);
  if (accepted)
    QCOMPARE(
        Count(QStringLiteral("select count(*) from _Group where GroupName=?"), {typed.trimmed()}),
        1);
  // Two sheets exist beforehand. Only an accepted add makes a third; a rename keeps two.
  QCOMPARE(Count(QStringLiteral("select count(*) from _Group")), accepted && tag == 0 ? 3 : 2);
}

void TestEditorsWindows::playSheetManagerRoundTrip() {
  TfrmGroupAdmin w;
  w.FormShow();
  auto *list = Child<QTreeWidget>(&w, "_RzListView");
  auto *status = Child<QLabel>(&w, "RzStatusBar1");
  QCOMPARE(status->text(), QStringLiteral(" 共 0 项"));
  // With nothing selected, change and delete each show a message and do nothing else.
  Click(&w, "_Modi");
  QCOMPARE(LastText(), QStringLiteral("请选择要修改的播放单."));
  Click(&w, "_Del");
  QCOMPARE(LastText(), QStringLiteral("请选择要删除的项"));
  // The names are added out of order; the list shows them sorted, with a first. Each dialog is
  // scripted before the click that opens it.
  for (const QString &name : {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}) {
    OnModal([name](QWidget *d) {
      QCOMPARE(d->windowTitle(), QStringLiteral("添加播放单"));
      Child<QLineEdit>(d, "_GroupName")->setText(name);
      Click(d, "_OK");
    });
    Click(&w, "_Add");
  }
  QCOMPARE(list->topLevelItemCount(), 3);
  QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("a"));
  QCOMPARE(status->text(), QStringLiteral(" 共 3 项"));
  // After sorting, row 1 is b. Renamed to d, it moves to the last row, so the list is sorted again
  // after the change.
  SelectRow(list, 1);
  OnModal([](QWidget *d) {
    QCOMPARE(d->windowTitle(), QStringLiteral("修改播放单"));
    QCOMPARE(Child<QLineEdit>(d, "_GroupName")->text(), QStringLiteral("b"));
    Child<QLineEdit>(d, "_GroupName")->setText(QStringLiteral("d"));
    Click(d, "_OK");
  });
  Click(&w, "_Modi");
  QCOMPARE(list->topLevelItem(2)->text(0), QStringLiteral("d"));
  // Sheet a gets one item, so its deletion must also remove that item, leaving _List empty at the
  // end.
  const int a = Editors::RowId(list->topLevelItem(0));
  Schedule().SaveItem(a, Item("x", "08:00:00", "08:01:00", "/a.mp3", 0), {});
  list->selectAll();
  // With three rows selected the question gives the count. Answering No keeps all three rows.
  FAnswer = QMessageBox::No;
  Click(&w, "_Del");
  QCOMPARE(LastText(),
           QStringLiteral(
               "是否要删除选中的 3 个项?\r\n(提示:删除播放单时将会一并该播放单下的所有数据)"));
  QCOMPARE(list->topLevelItemCount(), 3);
  FAnswer = QMessageBox::Yes;
  SelectRow(list, 0);
  Click(&w, "_Del");
  // With one row, the question names the sheet and adds the warning that its contents go too.
  QCOMPARE(LastText(),
           QStringLiteral("是否要删除: a\r\n(提示:删除播放单时将会一并该播放单下的所有数据)"));
  QCOMPARE(list->topLevelItemCount(), 2);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 0);
}

void TestEditorsWindows::copyDialog() {
  // The source sheet is the only one, so the target list is empty and confirming asks the user to
  // choose a target.
  const int only = Schedule().AddPlaySheet(QStringLiteral("only"));
  TfrmMoveToGroup d;
  d.Prepare(QStringLiteral("复制播放单内容到"), QStringLiteral("将播放单: \"only\" 的内容复制到:"),
            only);
  d.FormShow();
  QCOMPARE(Child<QComboBox>(&d, "_Group")->count(), 0);
  Click(&d, "RzBitBtn1");
  QCOMPARE(LastText(), QStringLiteral("请要将所选播放单内容复制到的播放单."));
  const int target = Schedule().AddPlaySheet(QStringLiteral("target"));
  Schedule().SaveItem(only, Item("x", "08:00:00", "08:01:00", "/a.mp3", 0), {});
  // FormShow fills the target list again and so picks up the sheet added since. The source sheet
  // itself is not offered.
  d.FormShow();
  QCOMPARE(Child<QComboBox>(&d, "_Group")->currentText(), QStringLiteral("target"));
  Click(&d, "RzBitBtn1");
  // The confirmation question is the second-to-last message and the completion notice is the last;
  // the one item is copied to the target.
  QCOMPARE(Dialogs::Log().at(Dialogs::Log().size() - 2).Text,
           QStringLiteral("确定要将播放单: \"only\" 的内容复制到:target\" 吗?"));
  QCOMPARE(LastText(), QStringLiteral("完成播放单内容复制，请确认."));
  QCOMPARE(Schedule().Items(target).size(), 1);
}

// Each row fails one check with the other fields valid. The saved row has apostrophes in both name
// and value, and they are stored as they are.
void TestEditorsWindows::itemChecks_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QTime>("start");
  QTest::addColumn<QTime>("end");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("message");
  const QTime eight(8, 0), nine(9, 0);
  QTest::newRow("empty name") << "  " << eight << nine << "/a.mp3"
                              << "请输入名称.";
  QTest::newRow("duplicate") << "早操" << eight << nine << "/a.mp3"
                             << "名称:\"早操\" 已存在,请重新输入.";
  QTest::newRow("same moment") << "新" << eight << eight << "/a.mp3"
                               << "开始时间与结束时间不能同个时间点.";
  QTest::newRow("end earlier") << "新" << nine << eight << "/a.mp3"
                               << "结束时间不能比开始时间早.";
  QTest::newRow("no value") << "新" << eight << nine << ""
                            << "请选择歌曲/文件夹/歌曲列表/语音播报.";
  QTest::newRow("saved") << "It's 新" << eight << nine << "/a'b.mp3"
                         << "";
}

void TestEditorsWindows::itemChecks() {
  QFETCH(QString, name);
  QFETCH(QTime, start);
  QFETCH(QTime, end);
  QFETCH(QString, value);
  QFETCH(QString, message);
  const int sheet = Schedule().AddPlaySheet(QStringLiteral("s"));
  // An existing item named 早操 makes the duplicate row fail and gives the sheet one item before the
  // save.
  Schedule().SaveItem(sheet, Item("早操", "07:00:00", "07:10:00", "/a.mp3", 0), {});
  TfrmListEdit ed;
  // The editor learns which sheet to save into by calling CurrentSheet.
  ed.CurrentSheet = [sheet] { return sheet; };
  ed.OpenNew();
  ed.FormShow();
  Child<QLineEdit>(&ed, "_name")->setText(name);
  Child<TTimeEdit>(&ed, "_stime")->setTime(start);
  Child<TTimeEdit>(&ed, "_etime")->setTime(end);
  Child<QLineEdit>(&ed, "_value")->setText(value);
  ed.setResult(QDialog::Rejected);
  Click(&ed, "RzToolButton1");
  QCOMPARE(LastText(), message);
  QCOMPARE(ed.result() == QDialog::Accepted, message.isEmpty());
  // A successful save adds a second item; any refusal leaves only the first.
  QCOMPARE(Schedule().Items(sheet).size(), message.isEmpty() ? 2 : 1);
  if (message.isEmpty()) {
    QCOMPARE(Count(QStringLiteral("select count(*) from _List where name=? and value=? and "
                                  "stime='08:00:00' and etime='09:00:00'"),
                   {name, value}),
             1);
    // Both items, the earlier one included, have a row in _ListVoice.
    QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice")), 2);
  }
}

// The item editor's times typed with the keyboard after a click, as a user does: what is typed
// is what is stored, and a text that is not a time is refused, naming its field.
void TestEditorsWindows::itemTypedTimes_data() {
  // Typed input is normalised before storing: "8:30" becomes 08:30:00, "083100" is read as hours,
  // minutes and seconds, and "0830" as hours and minutes. An hour of 25, a one-digit minute or an
  // erased field is refused, and the message names the field.
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<QString>("stored"); // "start-end", or empty when refused
  QTest::addColumn<QString>("message");
  QTest::newRow("8:30") << "8:30"
                        << "8:31"
                        << "08:30:00-08:31:00"
                        << "";
  QTest::newRow("08:30:00") << "08:30:00"
                            << "083100"
                            << "08:30:00-08:31:00"
                            << "";
  QTest::newRow("0830") << "0830"
                        << "08:30:20"
                        << "08:30:00-08:30:20"
                        << "";
  QTest::newRow("25:00") << "25:00"
                         << "9:00"
                         << "" << TimeEntry::InvalidTimeMessage(QStringLiteral("开始时间"));
  QTest::newRow("end 9:6") << "8:30"
                           << "9:6"
                           << "" << TimeEntry::InvalidTimeMessage(QStringLiteral("结束时间"));
  QTest::newRow("end erased") << "8:30"
                              << ""
                              << "" << TimeEntry::InvalidTimeMessage(QStringLiteral("结束时间"));
}

void TestEditorsWindows::itemTypedTimes() {
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(QString, stored);
  QFETCH(QString, message);
  const int sheet = Schedule().AddPlaySheet(QStringLiteral("s"));
  TfrmListEdit ed;
  ed.CurrentSheet = [sheet] { return sheet; };
  ed.OpenNew();
  // The window is shown and activated because key presses reach only a focused widget in an active
  // window.
  ed.show();
  QApplication::setActiveWindow(&ed);
  QVERIFY(QTest::qWaitForWindowActive(&ed));
  QTest::keyClicks(Child<QLineEdit>(&ed, "_name"), "bell");
  Child<QLineEdit>(&ed, "_value")->setText(QStringLiteral("/a.mp3"));
  for (auto [name, typed] : {std::pair{"_stime", start}, std::pair{"_etime", end}}) {
    auto *field = Child<TTimeEdit>(&ed, name);
    // A click at the field's centre gives it focus; focus can arrive late, so the check retries
    // for up to two seconds.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 2000);
    // An empty row stands for erasing the field, done with a Delete key press instead of typing.
    if (typed.isEmpty())
      QTest::keyClick(field, Qt::Key_Delete);
    else
      QTest::keyClicks(field, typed.toLatin1().constData());
  }
  ed.setResult(QDialog::Rejected);
  Click(&ed, "RzToolButton1");
  QCOMPARE(LastText(), message);
  QCOMPARE(ed.result() == QDialog::Accepted, message.isEmpty());
  const QList<TScheduleItem> items = Schedule().Items(sheet);
  // A refused save stores nothing, so the sheet stays empty.
  QCOMPARE(items.size(), stored.isEmpty() ? 0 : 1);
  if (!stored.isEmpty()) QCOMPARE(items[0].StartTime + '-' + items[0].EndTime, stored);
}

void TestEditorsWindows::contentsRoundTrip() {
  // b-sheet is created first, yet the combo lists a-sheet first, so the combo is sorted by name
  // and index 1 is b-sheet.
  const int a = Schedule().AddPlaySheet(QStringLiteral("b-sheet"));
  Schedule().AddPlaySheet(QStringLiteral("a-sheet"));
  QFile text(FDir->filePath(QStringLiteral("notice.txt")));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("hello");
  text.close();
  // A song list named 课间 is saved so that the list-type item has something to choose.
  QList<TSongEntry> e{{0, QStringLiteral("x.mp3"), QStringLiteral("/m/"), {}}};
  Schedule().SaveSongList(0, QStringLiteral("课间"), e, {});

  TfrmFormList w;
  w.FormShow();
  auto *groups = Child<QComboBox>(&w, "_Grouplist");
  auto *list = Child<QTreeWidget>(&w, "_RzListView");
  QCOMPARE(groups->currentText(), QStringLiteral("a-sheet"));
  groups->setCurrentIndex(1);
  // setCurrentIndex does not emit activated, which the window listens to, so it is emitted by
  // hand.
  emit groups->activated(1);
  QCOMPARE(Child<QLabel>(&w, "_PanelTitle")->text(), QStringLiteral("b-sheet"));

  struct TCase {
    QString name;
    int type;
    QTime start, end;
    QString value;
  };
  const QString song = FDir->filePath(QStringLiteral("a.mp3"));
  QFile songFile(song);
  QVERIFY(songFile.open(QIODevice::WriteOnly));
  songFile.close();
  // One item of each type 0 to 3. The values are a song file, a song list name, a folder and a
  // text file, each created beforehand.
  const QList<TCase> cases{{"单曲", 0, QTime(8, 0), QTime(8, 5), song},
                           {"列表", 1, QTime(9, 0), QTime(9, 30), "课间"},
                           {"文件夹", 2, QTime(10, 0), QTime(11, 0), FDir->path()},
                           {"广播", 3, QTime(12, 0), QTime(12, 1), text.fileName()}};
  for (const TCase &c : cases) {
    OnModal([this, c](QWidget *d) {
      QCOMPARE(d->windowTitle(), QStringLiteral("添加播放单内容"));
      SetText(d, "_name", c.name);
      auto *type = Child<QComboBox>(d, "_type");
      type->setCurrentIndex(c.type);
      emit type->activated(c.type);
      Child<TTimeEdit>(d, "_stime")->setTime(c.start);
      Child<TTimeEdit>(d, "_etime")->setTime(c.end);
      // For a song list the chooser is a second modal window over the editor. Its script is queued
      // from inside the editor's script, so it runs when the chooser's exec starts.
      if (c.type == 1) {
        // The song list chooser opens modally over the editor.
        OnModal([](QWidget *chooser) {
          QCOMPARE(chooser->windowTitle(), QStringLiteral("选择歌曲列表"));
          QVERIFY(Child<QWidget>(chooser, "_PanelSelect")->isVisible());
          SelectRow(Child<QTreeWidget>(chooser, "_RzListView"), 0);
          Click(chooser, "RzButton1");
        });
      } else {
        // Every other type picks its value through the file dialog, which returns exactly this
        // path.
        FFiles = {c.value};
      }
      Click(d, "_GroupAdmin");
      QCOMPARE(Child<QLineEdit>(d, "_value")->text(), c.value);
      // A play count of 3 for the announcement is shown below as "播报3次".
      if (c.type == 3) Child<QSpinBox>(d, "_PlayCount")->setValue(3);
      Click(d, "RzToolButton1");
    });
    Click(&w, "RzToolButton6");
  }
  QCOMPARE(list->topLevelItemCount(), 4);
  QCOMPARE(Child<QLabel>(&w, "RzStatusPane1")->text(), QStringLiteral("共 4 项"));
  const QTreeWidgetItem *voice = list->topLevelItem(3);
  // The announcement runs from 12:00 to 12:01, so its length column shows one minute.
  QCOMPARE(voice->text(4), QStringLiteral("1分钟"));
  QCOMPARE(voice->text(6), QStringLiteral("语音播报"));
  QCOMPARE(voice->text(7), QStringLiteral("播报3次"));
  QCOMPARE(list->topLevelItem(1)->text(7), QStringLiteral("随机播放"));
  QCOMPARE(list->topLevelItem(0)->text(5), QStringLiteral("100%"));
  // All four items belong to b-sheet, and each has its own _ListVoice row.
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ugroup=?"), {a}), 4);
  QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice")), 4);

  // Change: the editor opens on the row; a new name is stored.
  SelectRow(list, 0);
  OnModal([](QWidget *d) {
    QCOMPARE(d->windowTitle(), QStringLiteral("修改播放单内容"));
    QCOMPARE(Child<QLineEdit>(d, "_name")->text(), QStringLiteral("单曲"));
    SetText(d, "_name", QStringLiteral("单曲2"));
    Click(d, "RzToolButton1");
  });
  Click(&w, "RzToolButton2");
  QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("单曲2"));

  // Copy to the other play sheet.
  OnModal([](QWidget *d) {
    QCOMPARE(Child<QLabel>(d, "_lblCaption")->text(),
             QStringLiteral("将播放单: \"b-sheet\" 的内容复制到:"));
    Click(d, "RzBitBtn1");
  });
  Click(&w, "RzToolButton3");
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 8);

  // Delete two rows: their voice rows go with them.
  list->clearSelection();
  list->topLevelItem(0)->setSelected(true);
  list->topLevelItem(3)->setSelected(true);
  Click(&w, "RzToolButton7");
  QCOMPARE(Dialogs::Log().last().Text, QStringLiteral("是否要删除选中的 2 个项?"));
  QCOMPARE(list->topLevelItemCount(), 2);
  QCOMPARE(Count(QStringLiteral("select count(*) from _ListVoice")), 2);

  // Delete all.
  Click(&w, "RzToolButton1");
  QCOMPARE(Dialogs::Log().at(Dialogs::Log().size() - 2).Text,
           QStringLiteral("是否删除播放单:\"b-sheet\"下的所有内容?"));
  QCOMPARE(Dialogs::Log().at(Dialogs::Log().size() - 2).Title, QString());
  QCOMPARE(LastText(), QStringLiteral("完成删除播放单所有内容，请确认."));
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where ugroup=?"), {a}), 0);
  Click(&w, "RzToolButton3");
  QCOMPARE(LastText(), QStringLiteral("所选播放单:\"b-sheet\"没有内容"));
}

// With no play sheet at all, adding and copying ask for a sheet first, and changing asks for a
// row.
void TestEditorsWindows::contentsWithoutPlaySheet() {
  TfrmFormList w;
  w.FormShow();
  QCOMPARE(Child<QComboBox>(&w, "_Grouplist")->count(), 0);
  Click(&w, "RzToolButton6");
  QCOMPARE(LastText(), QStringLiteral("请选择播放单."));
  Click(&w, "RzToolButton3");
  QCOMPARE(LastText(), QStringLiteral("请选择播放单."));
  Click(&w, "RzToolButton2");
  QCOMPARE(LastText(), QStringLiteral("请选择要修改的行项目."));
}

void TestEditorsWindows::saveQuestionOnClose() {
  const int sheet = Schedule().AddPlaySheet(QStringLiteral("s"));
  TfrmListEdit ed;
  ed.CurrentSheet = [sheet] { return sheet; };
  ed.OpenNew();
  // The script runs inside exec below. Each close with unsaved edits first asks whether to save; a
  // Yes answer saves, and a failed or successful save both keep the editor open.
  OnModal([](QWidget *d) {
    SetText(d, "_name", QStringLiteral(" "));
    d->close(); // Yes: the save runs and fails on the name; the editor stays open
    QVERIFY(d->isVisible());
    QCOMPARE(LastText(), QStringLiteral("请输入名称."));
    SetText(d, "_name", QStringLiteral("n"));
    Child<TTimeEdit>(d, "_etime")->setTime(QTime(1, 0));
    Child<QLineEdit>(d, "_value")->setText(QStringLiteral("/a.mp3"));
    d->close(); // Yes: saved, still open
    QVERIFY(d->isVisible());
    d->close(); // nothing unsaved: closes without asking
  });
  // The last close finds nothing unsaved and ends exec with Rejected.
  QCOMPARE(ed.exec(), int(QDialog::Rejected));
  // The first logged message is the save question from the first close.
  QCOMPARE(Dialogs::Log().first().Text, QStringLiteral("数据已被修改,是否保存?"));
  QCOMPARE(Schedule().Items(sheet).size(), 1);
}

void TestEditorsWindows::voiceItemStopsWhenDone() {
  const int sheet = Schedule().AddPlaySheet(QStringLiteral("s"));
  TfrmListEdit ed;
  ed.CurrentSheet = [sheet] { return sheet; };
  ed.OpenNew();
  ed.FormShow();
  auto *type = Child<QComboBox>(&ed, "_type");
  // Type 3 shows the stop-when-done box, renames the content button and empties the play-mode
  // list.
  type->setCurrentIndex(3);
  emit type->activated(3);
  QVERIFY(!Child<QCheckBox>(&ed, "_PlayStop")->isHidden());
  QCOMPARE(Child<QPushButton>(&ed, "_MusicAdmin")->text(), QStringLiteral("查看编辑播报内容"));
  QCOMPARE(Child<QComboBox>(&ed, "_playmode")->count(), 0);
  SetText(&ed, "_name", QStringLiteral("v"));
  Child<TTimeEdit>(&ed, "_stime")->setTime(QTime(9, 0));
  // The end is set before the start on purpose: once stop-when-done is ticked, the end field is
  // disabled and the save is not refused for it.
  Child<TTimeEdit>(&ed, "_etime")->setTime(QTime(8, 0));
  Click(&ed, "_PlayStop");
  QVERIFY(!Child<TTimeEdit>(&ed, "_etime")->isEnabled());
  QCOMPARE(Child<QLineEdit>(&ed, "_timelength")->text(), QStringLiteral("播报完停止"));
  Child<QLineEdit>(&ed, "_value")->setText(QStringLiteral("/t.txt"));
  Click(&ed, "RzToolButton1");
  QCOMPARE(LastText(), QString());
  // The stored row has end 00:00:00, the flag set and play mode -1.
  QCOMPARE(Count(QStringLiteral("select count(*) from _List where etime='00:00:00' and "
                                "Isetime=1 and playmode=-1 and ntype=3")),
           1);
  // A type change empties the value: saving right after it asks for one.
  ed.OpenExisting(Schedule().Items(sheet).first(), QStringLiteral("播报完停止"));
  // Emitting activated alone is enough to run the type change, which clears the value.
  emit type->activated(0);
  QCOMPARE(Child<QLineEdit>(&ed, "_value")->text(), QString());
  Click(&ed, "RzToolButton1");
  QCOMPARE(LastText(), QStringLiteral("请选择歌曲/文件夹/歌曲列表/语音播报."));
}

void TestEditorsWindows::songListRoundTrip() {
  const int sheet = Schedule().AddPlaySheet(QStringLiteral("s"));
  TfrmSelectList w;
  // Mode 1 opens the list as a manager; the choosing panel is hidden, unlike in mode 0.
  w.Prepare(1, QStringLiteral("歌曲列表管理"));
  w.FormShow();
  QVERIFY(Child<QWidget>(&w, "_PanelSelect")->isHidden());
  auto *list = Child<QTreeWidget>(&w, "_RzListView");
  const QString a = FDir->filePath(QStringLiteral("a.mp3")),
                b = FDir->filePath(QStringLiteral("b.mp3"));
  for (const QString &f : {a, b}) {
    QFile file(f);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  OnModal([this, a, b](QWidget *d) {
    QCOMPARE(d->windowTitle(), QStringLiteral("新建歌曲列表"));
    SetText(d, "_name", QStringLiteral("It's 课间"));
    // The dialog returns a twice; duplicates are kept, so three rows appear.
    FFiles = {a, b, a};
    Click(d, "_GroupAdmin");
    auto *songs = Child<QTreeView>(d, "_RzListView");
    QCOMPARE(songs->model()->rowCount(), 3);
    QCOMPARE(Child<QLabel>(d, "RzStatusBar1")->text(), QStringLiteral("共 3 项"));
    // The second copy of a is removed, then b is moved to the top and renumbered 1.
    SelectRows(songs, {2});
    Click(d, "RzToolButton3");
    SelectRows(songs, {1});
    Click(d, "_MoveUp");
    QCOMPARE(Cell(songs, 0, 1), QStringLiteral("b.mp3"));
    QCOMPARE(Cell(songs, 0, 0), QStringLiteral("1"));
    Click(d, "RzToolButton1");
    QCOMPARE(LastText(), QStringLiteral("保存完成，请确定."));
    // The list is saved, then its window is closed.
    Click(d, "RzToolButton2");
  });
  Click(&w, "_Add");
  QCOMPARE(list->topLevelItemCount(), 1);
  QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("It's 课间"));
  // Column 2 holds the number of songs in the list.
  QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("2"));
  const int id = Editors::RowId(list->topLevelItem(0));
  QCOMPARE(Schedule().SongEntries(id).first().FileName, QStringLiteral("b.mp3"));

  // This item refers to the list by name. Renaming the list rewrites the item's value, and
  // deleting the list clears it.
  Schedule().SaveItem(sheet, Item("x", "08:00:00", "08:01:00", "It's 课间", 1), {});
  SelectRow(list, 0);
  OnModal([](QWidget *d) {
    QCOMPARE(d->windowTitle(), QStringLiteral("修改歌曲列表"));
    // Entries are read off the window thread, so the script waits for loading to finish before
    // editing.
    QTRY_VERIFY(!static_cast<TfrmFormMList *>(d)->Loading());
    SetText(d, "_name", QStringLiteral("午间"));
    Click(d, "RzToolButton1");
    Click(d, "RzToolButton2");
  });
  Click(&w, "_Modi");
  QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("午间"));
  QCOMPARE(Schedule().Items(sheet).first().Value, QStringLiteral("午间"));

  SelectRow(list, 0);
  Click(&w, "_Del");
  QCOMPARE(LastText(), QStringLiteral("是否要删除: 午间 ?"));
  QCOMPARE(list->topLevelItemCount(), 0);
  QCOMPARE(Schedule().Items(sheet).first().Value, QString());
  // Deleting the list also removes its detail rows.
  QCOMPARE(Count(QStringLiteral("select count(*) from _MList_detail")), 0);
}

void TestEditorsWindows::songListChecks_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("withFile");
  QTest::addColumn<QString>("message");
  // Checks run in turn: a blank name, a name taken by another list, and a list with no songs are
  // each refused.
  QTest::newRow("blanks") << "  " << true << "请输入歌曲列表名称.";
  QTest::newRow("duplicate") << "已有" << true << "歌曲列表名称:\"已有\" 已存在,请重新输入.";
  QTest::newRow("no songs") << "新" << false << "请添加歌曲.";
  QTest::newRow("saved") << "新" << true << "保存完成，请确定.";
}

void TestEditorsWindows::songListChecks() {
  QFETCH(QString, name);
  QFETCH(bool, withFile);
  QFETCH(QString, message);
  QList<TSongEntry> e{{0, QStringLiteral("x.mp3"), QStringLiteral("/m/"), {}}};
  Schedule().SaveSongList(0, QStringLiteral("已有"), e, {});
  TfrmFormMList ed;
  ed.Prepare(QStringLiteral("新建歌曲列表"), QString(), 0);
  SetText(&ed, "_name", name);
  // The path need not exist, since AddFiles does not check it.
  if (withFile) ed.AddFiles({QStringLiteral("/m/y.mp3")});
  Click(&ed, "RzToolButton1");
  QCOMPARE(LastText(), message);
  // A second list exists only after the save message.
  QCOMPARE(Schedule().SongLists().size(), message.startsWith(QStringLiteral("保存")) ? 2 : 1);
}

// Five songs a to e. An upward move of a block that touches the top, or a downward move that
// touches the bottom, changes nothing. N1 selects all rows before the delete.
void TestEditorsWindows::songListEdits_data() {
  QTest::addColumn<QList<int>>("selected");
  QTest::addColumn<QString>("button");
  QTest::addColumn<QStringList>("shown");
  QTest::addColumn<int>("stored");
  const QString up = QStringLiteral("_MoveUp"), down = QStringLiteral("_MoveDown"),
                del = QStringLiteral("RzToolButton3"), all = QStringLiteral("N1");
  QTest::newRow("up one") << QList<int>{2} << up << QStringList{"a", "c", "b", "d", "e"} << 5;
  // The neighbour past the selection goes to its other side.
  QTest::newRow("up a gapped block")
      << QList<int>{1, 3} << up << QStringList{"b", "c", "d", "a", "e"} << 5;
  QTest::newRow("up at the top") << QList<int>{0, 1} << up << QStringList{"a", "b", "c", "d", "e"}
                                 << 5;
  QTest::newRow("down a block") << QList<int>{1, 2} << down << QStringList{"a", "d", "b", "c", "e"}
                                << 5;
  QTest::newRow("down at the bottom")
      << QList<int>{4} << down << QStringList{"a", "b", "c", "d", "e"} << 5;
  QTest::newRow("remove scattered") << QList<int>{0, 2, 3} << del << QStringList{"b", "e"} << 2;
  QTest::newRow("remove all selected") << QList<int>{} << all << QStringList{} << 0;
}

void TestEditorsWindows::songListEdits() {
  QFETCH(QList<int>, selected);
  QFETCH(QString, button);
  QFETCH(QStringList, shown);
  QFETCH(int, stored);
  QList<TSongEntry> e;
  for (const char *n : {"a", "b", "c", "d", "e"})
    e.append({0, QString::fromLatin1(n), QStringLiteral("/m/"), {}});
  // The id returned for a new list is then used to open and reread it.
  const int id = Schedule().SaveSongList(0, QStringLiteral("l"), e, {});
  TfrmFormMList ed;
  ed.Prepare(QStringLiteral("修改歌曲列表"), QStringLiteral("l"), id);
  // Read off the window thread: nothing can be changed until the entries are in.
  QVERIFY(ed.Loading());
  QCOMPARE(Child<QLabel>(&ed, "RzStatusBar1")->text(), QStringLiteral("正在读取..."));
  QVERIFY(!Child<QWidget>(&ed, "RzToolButton1")->isEnabled());
  QTRY_VERIFY(!ed.Loading());
  QVERIFY(Child<QWidget>(&ed, "RzToolButton1")->isEnabled());
  auto *view = Child<QTreeView>(&ed, "_RzListView");
  SelectRows(view, selected);
  // N1 is an action, not a button, so it is triggered, and the delete button then removes the rows
  // it selected.
  if (button == QStringLiteral("N1")) {
    Child<QAction>(&ed, "N1")->trigger();
    Click(&ed, "RzToolButton3");
  } else {
    Click(&ed, button.toLatin1().constData());
  }
  QCOMPARE(SongNames(view), shown);
  QCOMPARE(Child<QLabel>(&ed, "RzStatusBar1")->text(),
           QStringLiteral("共 %1 项").arg(shown.size()));
  // What is shown is what is stored (an empty list is refused and the old one kept).
  Click(&ed, "RzToolButton1");
  const QStringList before{"a", "b", "c", "d", "e"};
  QStringList names;
  for (const TSongEntry &s : Schedule().SongEntries(id))
    names << s.FileName;
  // A zero stored count means the emptied list was refused on save, and the database still holds a
  // to e.
  QCOMPARE(names, stored ? shown : before);
  QCOMPARE(LastText(), QString::fromUtf8(stored ? "保存完成，请确定." : "请添加歌曲."));
}

void TestEditorsWindows::officeSongListReadOnly() {
  const QString file = FDir->filePath(QStringLiteral("a.mp3"));
  QFile f(file);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.close();
  // The bundle's list and its one entry are written into the database as office rows.
  QJsonObject list{{QStringLiteral("uniqid"), 1}, {QStringLiteral("name"), QStringLiteral("统一")}};
  QJsonObject entry{{QStringLiteral("uMlist"), 1},
                    {QStringLiteral("filename"), QStringLiteral("a.mp3")},
                    {QStringLiteral("filepath"), FDir->path() + QLatin1Char('/')},
                    {QStringLiteral("filefullname"), file}};
  ApplyOfficeBundle({{QStringLiteral("_MList"), QJsonArray{list}},
                     {QStringLiteral("_MList_detail"), QJsonArray{entry}}},
                    7);
  // A local list sits beside it to show that read-only applies to the office list alone.
  QList<TSongEntry> own{{0, QStringLiteral("b.mp3"), QStringLiteral("/m/"), {}}};
  const int ownId = Schedule().SaveSongList(0, QStringLiteral("自己"), own, {});
  int officeId = 0;
  for (const TSongList &l : Schedule().SongLists())
    if (l.Name == QStringLiteral("统一")) officeId = l.Id;
  QVERIFY(officeId != 0);

  TfrmFormMList ed;
  // Every button that could change the list; each must be enabled for the local list and disabled
  // for the office one.
  const QStringList changing{"_GroupAdmin", "RzToolButton3", "_MoveUp", "_MoveDown",
                             "RzToolButton1"};
  // The site's own list next to it stays editable.
  ed.Prepare(QStringLiteral("修改歌曲列表"), QStringLiteral("自己"), ownId);
  QTRY_VERIFY(!ed.Loading());
  QVERIFY(!ed.ReadOnly());
  for (const QString &b : changing)
    QVERIFY2(Child<QWidget>(&ed, b.toLatin1().constData())->isEnabled(), qPrintable(b));

  // The same editor is prepared again, now with the office list; title and name gain the marking
  // suffix and the name field becomes read-only.
  ed.Prepare(QStringLiteral("修改歌曲列表"), QStringLiteral("统一"), officeId);
  QTRY_VERIFY(!ed.Loading());
  QVERIFY(ed.ReadOnly());
  QCOMPARE(ed.windowTitle(), QStringLiteral("修改歌曲列表(集中管理)"));
  QCOMPARE(Child<QLineEdit>(&ed, "_name")->text(), QStringLiteral("统一(集中管理)"));
  QVERIFY(Child<QLineEdit>(&ed, "_name")->isReadOnly());
  for (const QString &b : changing)
    QVERIFY2(!Child<QWidget>(&ed, b.toLatin1().constData())->isEnabled(), qPrintable(b));
  QVERIFY(!ed.acceptDrops());
  // Viewing goes on; nothing reaches the list, nor the database, by any way in.
  auto *view = Child<QTreeView>(&ed, "_RzListView");
  QCOMPARE(SongNames(view), QStringList{"a.mp3"});
  // Adding files is refused with a message even though the buttons are bypassed.
  ed.AddFiles({QStringLiteral("/m/c.mp3")});
  QCOMPARE(LastText(),
           QStringLiteral("该歌曲列表由集中管理下发,不能在本机修改,请在办公室修改后重新下发."));
  SelectRows(view, {0});
  // The click handlers are called directly, past the disabled buttons. The list, the unsaved state
  // and the stored entries stay unchanged.
  ed.RzToolButton3Click();
  ed.RzToolButton1Click();
  QCOMPARE(SongNames(view), QStringList{"a.mp3"});
  QVERIFY(!ed.Unsaved());
  QCOMPARE(Schedule().SongEntries(officeId).size(), 1);
  // Its file's folder still opens.
  QList<QUrl> opened;
  // The shell hook is swapped to record the URL, then put back, so the action opens nothing.
  const TShellOpen before = ShellOpenHook();
  ShellOpenHook() = [&opened](const QUrl &u) { opened << u; };
  Child<QAction>(&ed, "O1")->trigger();
  ShellOpenHook() = before;
  // The opened URL is the folder of the list's one file, with its trailing separator.
  QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(FDir->path() + QLatin1Char('/'))});

  // The song list manager marks it and refuses to delete it, alone or with the site's own.
  TfrmSelectList manager;
  manager.Prepare(1, QStringLiteral("歌曲列表管理"));
  manager.FormShow();
  auto *lists = Child<QTreeWidget>(&manager, "_RzListView");
  QStringList shown;
  int officeRow = -1;
  // The manager's row order is not assumed, so the office row is found by its marked name.
  for (int i = 0; i < lists->topLevelItemCount(); ++i) {
    shown << lists->topLevelItem(i)->text(1);
    if (lists->topLevelItem(i)->text(1) == QStringLiteral("统一(集中管理)")) officeRow = i;
  }
  QVERIFY2(officeRow >= 0 && shown.contains(QStringLiteral("自己")), qPrintable(shown.join('|')));
  // Selecting both lists and deleting is refused as a whole; neither list is removed.
  for (int i = 0; i < lists->topLevelItemCount(); ++i)
    lists->topLevelItem(i)->setSelected(true);
  Click(&manager, "_Del");
  QVERIFY2(LastText().contains(QStringLiteral("由集中管理下发,不能在本机删除")),
           qPrintable(LastText()));
  QCOMPARE(Schedule().SongLists().size(), 2);
  // Chosen for an item, it is named by its own name.
  TfrmSelectList chooser;
  chooser.Prepare(0, QStringLiteral("选择歌曲列表"));
  chooser.FormShow();
  auto *choices = Child<QTreeWidget>(&chooser, "_RzListView");
  choices->clearSelection();
  // The office row index from the manager is reused here.
  choices->topLevelItem(officeRow)->setSelected(true);
  Click(&chooser, "RzButton1");
  // The chosen name lacks the marking suffix, so an item stores the list's real name.
  QCOMPARE(chooser.ChosenName, QStringLiteral("统一"));
}

void TestEditorsWindows::chooserNone() {
  TfrmSelectList w;
  w.Prepare(0, QStringLiteral("选择歌曲列表"));
  w.FormShow();
  w.ChosenName = QStringLiteral("old");
  // Choosing with nothing selected shows a message.
  Click(&w, "RzButton1");
  QCOMPARE(LastText(), QStringLiteral("请选择歌曲列表"));
  w.setResult(QDialog::Rejected);
  // RzButton3 accepts the window and clears the earlier ChosenName.
  Click(&w, "RzButton3");
  QCOMPARE(w.result(), int(QDialog::Accepted));
  QCOMPARE(w.ChosenName, QString());
}

void TestEditorsWindows::planRoundTrip() {
  const int a = Schedule().AddPlaySheet(QStringLiteral("a"));
  TfrmFormPlan w;
  w.FormShow();
  auto *mode = Child<QComboBox>(&w, "_PlayMode");
  // Mode 0 is the weekly plan. A day's sheet combo stays disabled until its day is ticked.
  QCOMPARE(mode->currentIndex(), 0);
  QVERIFY(!Child<QComboBox>(&w, "list1")->isEnabled());
  Click(&w, "RzToolButton1"); // tick every weekday
  QVERIFY(Child<QComboBox>(&w, "list7")->isEnabled());
  for (int d = 1; d <= 7; ++d)
    Child<QComboBox>(&w, QStringLiteral("list%1").arg(d).toLatin1())->setCurrentIndex(0);
  // Days 6 and 7 are unticked after the tick-all, so they are stored as 0 and days 1 to 5 as sheet
  // a.
  Click(&w, "_week6");
  Click(&w, "_week7");
  Click(&w, "RzToolButton2");
  QCOMPARE(LastText(), QStringLiteral("保存完成，请确认"));
  QCOMPARE(Schedule().PlanRows(false), (QList<int>{a, a, a, a, a, 0, 0}));
  // Parameter 1 holds the plan mode as text, here "0".
  QCOMPARE(GetParameter(1), QStringLiteral("0"));

  mode->setCurrentIndex(1);
  QVERIFY(Child<QWidget>(&w, "panelop1")->isHidden());
  // Monthly day 15 is stored at index 14 of the monthly plan, and the mode parameter becomes "1".
  Click(&w, "_month15");
  Child<QComboBox>(&w, "_mlist15")->setCurrentIndex(0);
  Click(&w, "RzToolButton2");
  QCOMPARE(Schedule().PlanRows(true).value(14), a);
  QCOMPARE(GetParameter(1), QStringLiteral("1"));
  // Showing the form again reloads the mode and both plans' ticks from the database.
  w.FormShow();
  QCOMPARE(mode->currentIndex(), 1);
  QVERIFY(Child<QCheckBox>(&w, "_month15")->isChecked());
  QVERIFY(Child<QCheckBox>(&w, "_week1")->isChecked());
  QVERIFY(!Child<QCheckBox>(&w, "_week6")->isChecked());
}

void TestEditorsWindows::planTickedDayWithoutSheet() {
  const int a = Schedule().AddPlaySheet(QStringLiteral("a"));
  // Day 2 points to an id no sheet has. The mode is set to monthly so that switching back to
  // weekly is a real change.
  Schedule().SavePlan(false, {a, 99, 0, 0, 0, 0, 0}); // 99: a deleted play sheet
  SetParameter(1, QStringLiteral("1"));
  TfrmFormPlan w;
  w.FormShow();
  auto *mode = Child<QComboBox>(&w, "_PlayMode");
  mode->setCurrentIndex(0);
  QVERIFY(Child<QCheckBox>(&w, "_week2")->isChecked());
  // The ticked day's combo cannot show the missing sheet, so nothing is selected and the save is
  // refused.
  QCOMPARE(Child<QComboBox>(&w, "list2")->currentIndex(), -1);
  Click(&w, "RzToolButton2");
  QCOMPARE(LastText(), QStringLiteral("请选择播放单."));
  // The refused save leaves the stored weekly plan as it was.
  QCOMPARE(Schedule().PlanRows(false).value(1), 99);
  QCOMPARE(GetParameter(1), QStringLiteral("0")); // the plan mode is written regardless
}

void TestEditorsWindows::noPlayDates() {
  TfrmFormPlan w;
  w.FormShow();
  auto *date = Child<TDateEdit>(&w, "_datetime");
  auto *list = Child<QTreeWidget>(&w, "_RzListView");
  date->setDate(QDate(2026, 10, 1));
  // Answering No to the question adds no date.
  FAnswer = QMessageBox::No;
  Click(&w, "RzToolButton8");
  QCOMPARE(LastText(), QStringLiteral("是要添加日期:\"2026-10-01\" 为不播放日期?"));
  QCOMPARE(list->topLevelItemCount(), 0);
  FAnswer = QMessageBox::Yes;
  Click(&w, "RzToolButton8");
  QCOMPARE(list->topLevelItemCount(), 1);
  // Column 2 shows the weekday of the chosen date.
  QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("星期四"));
  Click(&w, "RzToolButton8");
  QCOMPARE(LastText(), QStringLiteral("2026-10-01 日期已存在，不需要再添加."));
  // A holiday: every date from .. to, listed latest first.
  Child<TDateEdit>(&w, "_rangeFrom")->setDate(QDate(2026, 9, 30));
  Child<TDateEdit>(&w, "_rangeTo")->setDate(QDate(2026, 10, 7));
  Click(&w, "_AddRange");
  // The eight-day range contains the date already listed, yet the count is 8 and not 9, so that
  // date is not added twice.
  QCOMPARE(list->topLevelItemCount(), 8);
  QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("2026-10-07"));
  QCOMPARE(list->topLevelItem(7)->text(1), QStringLiteral("2026-09-30"));
  // An end before the start is refused.
  Child<TDateEdit>(&w, "_rangeTo")->setDate(QDate(2026, 9, 1));
  Click(&w, "_AddRange");
  QCOMPARE(LastText(), QStringLiteral("结束日期不能比开始日期早."));
  list->clearSelection();
  for (int i = 0; i < 3; ++i)
    list->topLevelItem(i)->setSelected(true);
  // The three latest dates are deleted after a count question, leaving five rows both in the list
  // and in _PlanExclude.
  Click(&w, "RzToolButton9");
  QCOMPARE(LastText(), QStringLiteral("是否要删除选中的 3 个项?"));
  QCOMPARE(list->topLevelItemCount(), 5);
  QCOMPARE(Count(QStringLiteral("select count(*) from _PlanExclude")), 5);
}

// Special days through the plan window: a range typed into the date fields with a chosen play
// sheet is stored and listed; a wrong date or a range that runs backwards is refused; the
// selected rows are deleted.
void TestEditorsWindows::specialDays() {
  const int exam = Schedule().AddPlaySheet(QStringLiteral("考试"));
  Schedule().AddPlaySheet(QStringLiteral("平日"));
  TfrmFormPlan w;
  w.FormShow();
  auto *from = Child<TDateEdit>(&w, "_specialFrom");
  auto *to = Child<TDateEdit>(&w, "_specialTo");
  auto *sheet = Child<QComboBox>(&w, "_specialSheet");
  auto *list = Child<QTreeWidget>(&w, "_SpecialList");
  QCOMPARE(sheet->count(), 2);
  // The date fields take typed text with slashes, digits only, dashes or dots.
  from->setText(QStringLiteral("2027/1/4"));
  to->setText(QStringLiteral("20270108"));
  // Sheets are found by the id stored as item data, or by text.
  sheet->setCurrentIndex(sheet->findData(exam));
  SetText(&w, "_specialNote", QStringLiteral("期末考试"));
  Click(&w, "_AddSpecial");
  QCOMPARE(list->topLevelItemCount(), 1);
  // A range shows as its two dates joined; a one-day range shows a single date.
  QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("2027-01-04 至 2027-01-08"));
  QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("考试"));
  QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("期末考试"));
  QCOMPARE(Schedule().SpecialDaysOn(QDate(2027, 1, 6)).value(0).Sheet, exam);
  // One day, the other sheet.
  from->setText(QStringLiteral("2027-1-10"));
  to->setText(QStringLiteral("2027.1.10"));
  sheet->setCurrentIndex(sheet->findText(QStringLiteral("平日")));
  Click(&w, "_AddSpecial");
  QCOMPARE(list->topLevelItemCount(), 2);
  // The later-starting entry is listed first.
  QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("2027-01-10"));
  // Refused.
  to->setText(QStringLiteral("2027-13-01"));
  Click(&w, "_AddSpecial");
  // An impossible month is refused with a message that names the "到" field.
  QCOMPARE(LastText(), TimeEntry::InvalidDateMessage(QStringLiteral("到")));
  to->setText(QStringLiteral("2027-01-09"));
  Click(&w, "_AddSpecial");
  QCOMPARE(LastText(), QStringLiteral("结束日期不能比开始日期早."));
  // Both refusals leave exactly two special days stored.
  QCOMPARE(Schedule().SpecialDays().size(), 2);
  // Deleted.
  SelectRow(list, 1);
  Click(&w, "_DeleteSpecial");
  QCOMPARE(list->topLevelItemCount(), 1);
  // Deleting the second row removes the earlier range, so the one that remains starts later.
  QCOMPARE(Schedule().SpecialDays().value(0).From, QDate(2027, 1, 10));
}

// "新建" in an announcement item: the named file is made (".txt" added), chosen and opened in
// the text editor; an existing file is chosen as it is, never emptied.
void TestEditorsWindows::newAnnouncementText() {
  QStringList opened;
  // The hook records the path instead of opening an editor; it is cleared at the end so that later
  // tests are unaffected.
  Editors::VoiceTextEditorHook() = [&opened](QWidget *, const QString &path) { opened << path; };
  TfrmListEdit ed;
  ed.OpenNew();
  auto *type = Child<QComboBox>(&ed, "_type");
  type->setCurrentIndex(0);
  emit type->activated(0);
  QVERIFY(Child<QPushButton>(&ed, "_NewText")->isHidden());
  type->setCurrentIndex(3);
  emit type->activated(3);
  QVERIFY(!Child<QPushButton>(&ed, "_NewText")->isHidden());
  const QString made = FDir->filePath(QStringLiteral("晨会通知.txt"));
  // A name given without an extension is created with ".txt" added, empty, set as the value and
  // opened.
  FFiles = {FDir->filePath(QStringLiteral("晨会通知"))};
  Click(&ed, "_NewText");
  QVERIFY(QFileInfo(made).isFile());
  QCOMPARE(QFileInfo(made).size(), 0);
  QCOMPARE(Child<QLineEdit>(&ed, "_value")->text(), made);
  QCOMPARE(opened, QStringList{made});
  QFile existing(made);
  QVERIFY(existing.open(QIODevice::WriteOnly));
  existing.write("同学们好");
  existing.close();
  // Choosing the existing file keeps its content byte for byte and opens it again.
  FFiles = {made};
  Click(&ed, "_NewText");
  QCOMPARE(QFileInfo(made).size(), qint64(QByteArray("同学们好").size()));
  QCOMPARE(opened.size(), 2);
  // An empty file list acts as a cancel, and nothing is opened.
  FFiles.clear(); // cancelled: nothing changes
  Click(&ed, "_NewText");
  QCOMPARE(opened.size(), 2);
  Editors::VoiceTextEditorHook() = nullptr;
}

void TestEditorsWindows::droppedFiles() {
  QDir dir(FDir->path());
  dir.mkpath(QStringLiteral("songs"));
  for (const char *n : {"songs/1.mp3", "songs/2.wav", "songs/x.txt", "3.mp3", "t.txt"}) {
    QFile f(dir.filePath(QString::fromLatin1(n)));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  TfrmListEdit ed;
  ed.OpenNew();
  // TakeDroppedPaths returns whether the drop was taken. The default type takes an audio file and
  // refuses a text file.
  QVERIFY(ed.TakeDroppedPaths({dir.filePath(QStringLiteral("3.mp3"))}));
  QCOMPARE(Child<QLineEdit>(&ed, "_value")->text(), dir.filePath(QStringLiteral("3.mp3")));
  QVERIFY(!ed.TakeDroppedPaths({dir.filePath(QStringLiteral("t.txt"))}));
  auto *type = Child<QComboBox>(&ed, "_type");
  type->setCurrentIndex(2);
  emit type->activated(2);
  // Type 2 takes a folder as its value.
  QVERIFY(ed.TakeDroppedPaths({dir.filePath(QStringLiteral("songs"))}));
  QCOMPARE(Child<QLineEdit>(&ed, "_value")->text(), dir.filePath(QStringLiteral("songs")));

  TfrmFormMList ml;
  ml.Prepare(QStringLiteral("新建歌曲列表"), QString(), 0);
  // Only the folder's two audio files reach the list, and adding them leaves it unsaved.
  ml.AddFiles(Editors::AudioFilesOf(
      {dir.filePath(QStringLiteral("songs")), dir.filePath(QStringLiteral("t.txt"))}));
  QCOMPARE(Child<QTreeView>(&ml, "_RzListView")->model()->rowCount(), 2);
  QVERIFY(ml.Unsaved());
}

void TestEditorsWindows::auditionOnOwnPlayer() {
  // fakesink discards the samples, and sync=true keeps them paced as real playback would be.
  qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  const QString wav = FDir->filePath(QStringLiteral("a.wav"));
  QVERIFY(QFile::copy(QStringLiteral(SONAVEL_SOURCE_DIR "/assets/sound.wav"), wav));
  TfrmListEdit ed;
  ed.OpenNew();
  QVERIFY(!Child<QToolButton>(&ed, "_Audition")->isHidden());
  FFiles = {wav};
  Click(&ed, "_GroupAdmin");
  Click(&ed, "_Audition");
  // Playback starts asynchronously, so the state is polled.
  QTRY_VERIFY(ed.Auditioning());
  Click(&ed, "_AuditionStop");
  QVERIFY(!ed.Auditioning());
  // Another type has nothing to audition: the buttons go and the player stops.
  Click(&ed, "_Audition");
  QTRY_VERIFY(ed.Auditioning());
  auto *type = Child<QComboBox>(&ed, "_type");
  type->setCurrentIndex(2);
  // Switching to a type with nothing to play stops playback at once and hides the button.
  emit type->activated(2);
  QVERIFY(!ed.Auditioning());
  QVERIFY(Child<QToolButton>(&ed, "_Audition")->isHidden());
}

void TestEditorsWindows::playSheetDeletedMeanwhile() {
  const int sheet = Schedule().AddPlaySheet(QStringLiteral("s"));
  TfrmListEdit ed;
  ed.CurrentSheet = [sheet] { return sheet; };
  ed.OpenNew();
  SetText(&ed, "_name", QStringLiteral("n"));
  Child<TTimeEdit>(&ed, "_etime")->setTime(QTime(1, 0));
  Child<QLineEdit>(&ed, "_value")->setText(QStringLiteral("/a.mp3"));
  // The sheet is deleted after the editor was opened for it, so the save is refused and nothing is
  // written to _List.
  Schedule().DeletePlaySheets({sheet});
  Click(&ed, "RzToolButton1");
  QCOMPARE(LastText(), QStringLiteral("请选择播放单."));
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 0);
}

void TestEditorsWindows::officeSheetReadOnly_data() {
  // manager picks the sheet manager, else the contents window; button is the control that is
  // clicked.
  QTest::addColumn<bool>("manager"); // the sheet manager, else the contents window
  QTest::addColumn<QString>("button");
  QTest::newRow("manager: delete") << true << "_Del";
  QTest::newRow("manager: rename") << true << "_Modi";
  QTest::newRow("contents: add") << false << "RzToolButton6";
  QTest::newRow("contents: edit") << false << "RzToolButton2";
  QTest::newRow("contents: delete items") << false << "RzToolButton7";
  QTest::newRow("contents: delete all") << false << "RzToolButton1";
}

// A play sheet of the office's bundle is shown marked and never changed here: each edit or
// delete is refused with the reason; the site's own sheet is no copy target.
void TestEditorsWindows::officeSheetReadOnly() {
  QFETCH(bool, manager);
  QFETCH(QString, button);
  const int own = Schedule().AddPlaySheet(QStringLiteral("本地"));
  // The bundle brings one sheet and one item of that sheet, tied to it through ugroup.
  ApplyOfficeBundle(
      {{QStringLiteral("_Group"),
        QJsonArray{QJsonObject{{QStringLiteral("Uniqid"), 7},
                               {QStringLiteral("GroupName"), QStringLiteral("统一作息")}}}},
       {QStringLiteral("_List"),
        QJsonArray{QJsonObject{{QStringLiteral("uniqid"), 1},
                               {QStringLiteral("ugroup"), 7},
                               {QStringLiteral("name"), QStringLiteral("bell")},
                               {QStringLiteral("stime"), QStringLiteral("08:00:00")},
                               {QStringLiteral("etime"), QStringLiteral("08:00:10")},
                               {QStringLiteral("ntype"), 0},
                               {QStringLiteral("value"), QStringLiteral("/a.wav")}}}}},
      1);
  const QString refused =
      QStringLiteral("该播放单由集中管理下发,不能在本机修改或删除,请在办公室修改后重新下发.");
  const QString shown = QStringLiteral("统一作息(集中管理)");
  // Owns whichever window the row builds, and deletes it at the end of the test.
  std::unique_ptr<QWidget> w;
  if (manager) {
    auto *m = new TfrmGroupAdmin;
    w.reset(m);
    m->FormShow();
    auto *list = Child<QTreeWidget>(m, "_RzListView");
    QCOMPARE(list->topLevelItemCount(), 2);
    // The manager's order is not assumed; the office row is found by its marked name.
    const int row = list->topLevelItem(0)->text(0) == shown ? 0 : 1;
    QCOMPARE(list->topLevelItem(row)->text(0), shown);
    QCOMPARE(list->topLevelItem(1 - row)->text(0), QStringLiteral("本地"));
    // Deleting the site's own sheet together with the office's deletes neither.
    if (button == QLatin1String("_Del"))
      list->selectAll();
    else
      SelectRow(list, row);
  } else {
    auto *f = new TfrmFormList;
    w.reset(f);
    f->FormShow();
    auto *groups = Child<QComboBox>(f, "_Grouplist");
    const int index = groups->findText(shown);
    QVERIFY(index >= 0);
    groups->setCurrentIndex(index);
    emit groups->activated(index);
    auto *list = Child<QTreeWidget>(f, "_RzListView");
    QCOMPARE(list->topLevelItemCount(), 1);
    SelectRow(list, 0);
  }
  // The log is cleared so that exactly one message, the refusal, is expected from the click.
  Dialogs::ClearLog();
  Click(w.get(), button.toLatin1().constData());
  QCOMPARE(Dialogs::Log().size(), 1);
  QCOMPARE(LastText(), refused);
  // No editor or question window is left open.
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(Count(QStringLiteral("select count(*) from _Group")), 2);
  QCOMPARE(Count(QStringLiteral("select count(*) from _List")), 1);
  QCOMPARE(Count(QStringLiteral("select count(*) from _Group where GroupName='统一作息'")), 1);
  TfrmMoveToGroup copy;
  // Copying from the local sheet offers no target: the office sheet is never one, and no other
  // sheet exists.
  copy.Prepare(QStringLiteral("复制播放单内容到"), QString(), own);
  copy.FormShow();
  QCOMPARE(Child<QComboBox>(&copy, "_Group")->count(), 0);
}

QTEST_MAIN(TestEditorsWindows)
#include "tst_editors_windows.moc"
