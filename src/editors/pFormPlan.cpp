/*
 * Edits the play plan through Schedule(): the weekly or monthly day rows (a check box and a
 * play-sheet drop-down for each day, built in code), the no-play dates and the special days. Every
 * show runs FormShow, which reloads everything: the sheets into every drop-down first, then the
 * mode and the saved rows of both plans, default dates, and both lists. The day widgets are looked
 * up by object name through Box and DayList, so the names made in addRow and the names searched
 * for must stay the same. Saving writes only the rows of the mode now chosen.
 */
#include "editors/pFormPlan.h"
#include "ui_pFormPlan.h"

#include "common/pPublic.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pTimeEntry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QStyle>

namespace {
// Monday first: day d (1..7) takes index d-1, and the weekly rows use the same numbering.
const char16_t *kWeekNames[7] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                 u"星期五", u"星期六", u"星期日"};
}

TfrmFormPlan::TfrmFormPlan(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmFormPlan>()) {
  ui->setupUi(this);
  // The day rows: a box and a drop-down for each weekday and each day of the month, found
  // by name ("_week" + d / "list" + d, "_month" + d / "_mlist" + d); a box's tag is its day.
  auto addRow = [this](QGridLayout *grid, int d, int row, int col, const QString &caption,
                       const QString &boxName, const QString &listName) {
    auto *box = new QCheckBox(caption);
    box->setObjectName(boxName);
    SetTag(box, d);
    auto *list = new QComboBox;
    list->setObjectName(listName);
    list->setMinimumWidth(180);
    // Each drop-down starts disabled and then follows its box through toggled.
    list->setEnabled(false);
    connect(box, &QCheckBox::toggled, list, &QComboBox::setEnabled);
    grid->addWidget(box, row, col * 2);
    grid->addWidget(list, row, col * 2 + 1);
  };
  for (int d = 1; d <= 7; ++d)
    addRow(ui->weekGrid, d, d - 1, 0, QString::fromUtf16(kWeekNames[d - 1]),
           QStringLiteral("_week%1").arg(d), QStringLiteral("list%1").arg(d));
  for (int d = 1; d <= 31; ++d)
    addRow(ui->monthGrid, d, (d - 1) % 11, (d - 1) / 11,
           QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')), QStringLiteral("_month%1").arg(d),
           QStringLiteral("_mlist%1").arg(d));
  ui->weekGrid->setColumnStretch(1, 1);

  connect(ui->_PlayMode, &QComboBox::currentIndexChanged, this, &TfrmFormPlan::_PlayModeChange);
  connect(ui->RzToolButton2, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton2Click);
  connect(ui->RzToolButton4, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton4Click);
  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton1Click);
  connect(ui->RzToolButton3, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton3Click);
  connect(ui->RzToolButton6, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton6Click);
  connect(ui->RzToolButton7, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton7Click);
  connect(ui->RzToolButton8, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton8Click);
  connect(ui->RzToolButton9, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton9Click);
  connect(ui->RzToolButton10, &QToolButton::clicked, this, &TfrmFormPlan::RzToolButton10Click);
  connect(ui->_AddRange, &QToolButton::clicked, this, &TfrmFormPlan::_AddRangeClick);
  connect(ui->_AddSpecial, &QToolButton::clicked, this, &TfrmFormPlan::_AddSpecialClick);
  connect(ui->_DeleteSpecial, &QToolButton::clicked, this, &TfrmFormPlan::_DeleteSpecialClick);
  SetColor();
}

TfrmFormPlan::~TfrmFormPlan() = default;

void TfrmFormPlan::SetColor() {
  setStyleSheet(QStringLiteral(
      "QMenu { background-color: rgb(246,246,246); }"
      "QMenu::item:selected { background-color: rgb(185,200,229); border: 1px solid "
      "rgb(48,93,184); }"
      "#RzToolbar1 QToolButton:hover, #RzToolbar2 QToolButton:hover { background-color: "
      "rgb(185,200,229); border: 1px solid rgb(48,93,184); }"));
}

// These lookups return null for a name that does not exist; callers use days 1–7 or 1–31 only.
QCheckBox *TfrmFormPlan::Box(bool monthly, int day) const {
  return findChild<QCheckBox *>((monthly ? QStringLiteral("_month") : QStringLiteral("_week")) +
                                QString::number(day));
}

QComboBox *TfrmFormPlan::DayList(bool monthly, int day) const {
  return findChild<QComboBox *>((monthly ? QStringLiteral("_mlist") : QStringLiteral("list")) +
                                QString::number(day));
}

void TfrmFormPlan::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmFormPlan::FormShow() {
  ui->RzPageControl1->setCurrentIndex(0);
  // The sheets must be in the drop-downs before getlistdata_value selects saved ones by findData.
  getlistdata();
  int mode = 0;
  Editors::Guarded(this, [&] { mode = Schedule().PlanMode(); });
  ui->_PlayMode->setCurrentIndex(mode);
  // Called directly because setCurrentIndex emits nothing when the index does not change, so the
  // panels would stay as they were.
  _PlayModeChange();
  // Both plans are loaded so that switching mode shows the saved rows of the other plan too.
  getlistdata_value(false);
  getlistdata_value(true);
  const QDate today = Clock::now().date();
  ui->_datetime->setDate(today);
  ui->_rangeFrom->setDate(today);
  ui->_rangeTo->setDate(today);
  // The special-day range defaults to tomorrow, the no-play and holiday dates to today.
  ui->_specialFrom->setDate(today.addDays(1));
  ui->_specialTo->setDate(today.addDays(1));
  ui->_specialNote->clear();
  GetData_Exclude();
  GetData_Special();
}

void TfrmFormPlan::getlistdata() {
  QList<TPlaySheet> sheets;
  Editors::Guarded(this, [&] { sheets = Schedule().PlaySheets(false); });
  ui->_specialSheet->clear();
  for (const TPlaySheet &s : sheets)
    ui->_specialSheet->addItem(s.Name, s.Id);
  for (bool monthly : {false, true})
    for (int d = 1; d <= (monthly ? 31 : 7); ++d) {
      QComboBox *list = DayList(monthly, d);
      list->clear();
      for (const TPlaySheet &s : sheets)
        list->addItem(s.Name, s.Id);
      // The index is -1 so a day shows no sheet until getlistdata_value picks one.
      list->setCurrentIndex(-1);
    }
}

void TfrmFormPlan::getlistdata_value(bool monthly) {
  QList<int> rows;
  Editors::Guarded(this, [&] { rows = Schedule().PlanRows(monthly); });
  // rows[d-1] is day d's play-sheet id, with 0 meaning the day is not planned. A ticked day whose
  // sheet no longer exists gets index -1, and saving then refuses until a sheet is chosen.
  for (int d = 1; d <= rows.size(); ++d) {
    const int ugroup = rows[d - 1];
    Box(monthly, d)->setChecked(ugroup != 0);
    // Set explicitly because setChecked emits toggled only when the state changes.
    DayList(monthly, d)->setEnabled(ugroup != 0);
    DayList(monthly, d)->setCurrentIndex(ugroup == 0 ? -1 : DayList(monthly, d)->findData(ugroup));
  }
}

void TfrmFormPlan::_PlayModeChange() {
  // Index 0 is the weekly plan; any other index is the monthly plan.
  const bool weekly = ui->_PlayMode->currentIndex() == 0;
  ui->panelop1->setVisible(weekly);
  ui->panelop2->setVisible(!weekly);
}

void TfrmFormPlan::TickAll(bool monthly, bool ticked) {
  for (int d = 1; d <= (monthly ? 31 : 7); ++d)
    Box(monthly, d)->setChecked(ticked);
}

void TfrmFormPlan::RzToolButton1Click() { TickAll(false, true); }
void TfrmFormPlan::RzToolButton3Click() { TickAll(false, false); }
void TfrmFormPlan::RzToolButton6Click() { TickAll(true, true); }
void TfrmFormPlan::RzToolButton7Click() { TickAll(true, false); }

// Collects one id per day, 0 for an unticked day. For example, only Monday ticked with sheet 5
// gives [5,0,0,0,0,0,0]. A ticked day with no sheet stops the save and takes the focus.
bool TfrmFormPlan::Savelistdata_value() {
  const bool monthly = ui->_PlayMode->currentIndex() != 0;
  const int days = monthly ? 31 : 7;
  QList<int> ugroups;
  for (int d = 1; d <= days; ++d) {
    QComboBox *list = DayList(monthly, d);
    if (Box(monthly, d)->isChecked() && list->currentIndex() < 0) {
      Dialogs::Warning(this, QStringLiteral("请选择播放单."));
      list->setFocus();
      return false;
    }
    ugroups << (Box(monthly, d)->isChecked() ? list->currentData().toInt() : 0);
  }
  // The day rows and the plan mode go in together.
  if (!Editors::Guarded(this, [&] { Schedule().SavePlan(monthly, ugroups); })) return true;
  Dialogs::Info(this, QStringLiteral("保存完成，请确认"));
  return true;
}

void TfrmFormPlan::RzToolButton2Click() {
  if (!Savelistdata_value()) {
    // The plan mode is written even when the plan was refused.
    const int mode = ui->_PlayMode->currentIndex();
    Editors::Guarded(this, [&] { Schedule().SavePlanMode(mode); });
  }
}

void TfrmFormPlan::RzToolButton4Click() { close(); }

// Rows are numbered from 1. The stored text is parsed as yyyy-MM-dd only for the weekday column,
// which stays blank when it does not parse; the row id under kIdRole is what deletion uses.
void TfrmFormPlan::GetData_Exclude() {
  QTreeWidget *list = ui->_RzListView;
  list->clear();
  Editors::Guarded(this, [&] {
    const QIcon icon = style()->standardIcon(QStyle::SP_FileDialogInfoView);
    int n = 0;
    for (const TNoPlayDate &d : Schedule().NoPlayDates()) {
      const QDate date = QDate::fromString(d.Date, QStringLiteral("yyyy-MM-dd"));
      auto *row = new QTreeWidgetItem(
          list, {QString::number(++n), d.Date, date.isValid() ? WeekDayName(date) : QString()});
      row->setIcon(0, icon);
      row->setData(0, Editors::kIdRole, d.Id);
    }
  });
  Editors::PaintRows(list);
}

void TfrmFormPlan::RzToolButton8Click() {
  const QDate date = ui->_datetime->date();
  if (!date.isValid()) {
    Dialogs::Warning(this, TimeEntry::InvalidDateMessage(QStringLiteral("日期")));
    ui->_datetime->setFocus();
    return;
  }
  const QString d = Editors::DateText(date);
  bool exists = false;
  // A single date is checked for a duplicate before asking, then added as a range of one day.
  if (!Editors::Guarded(this, [&] { exists = Schedule().NoPlayDateExists(date); })) return;
  if (exists) {
    Dialogs::Warning(this, d + QStringLiteral(" 日期已存在，不需要再添加."));
    ui->_datetime->setFocus();
    return;
  }
  if (!Dialogs::Ask(this,
                    QStringLiteral("是要添加日期:\"") + d + QStringLiteral("\" 为不播放日期?")))
    return;
  Editors::Guarded(this, [&] { Schedule().AddNoPlayDates(date, date); });
  GetData_Exclude();
}

void TfrmFormPlan::_AddRangeClick() {
  if (!CheckRange(ui->_rangeFrom, QStringLiteral("假期从"), ui->_rangeTo)) return;
  const QDate from = ui->_rangeFrom->date(), to = ui->_rangeTo->date();
  const QString a = Editors::DateText(from), b = Editors::DateText(to);
  if (!Dialogs::Ask(this, QStringLiteral("是要添加日期:\"") + a + QStringLiteral("\" 至 \"") + b +
                              QStringLiteral("\" 为不播放日期?")))
    return;
  int added = 0;
  if (!Editors::Guarded(this, [&] { added = Schedule().AddNoPlayDates(from, to); })) return;
  // AddNoPlayDates returns how many dates it added; 0 means every date in the range was already
  // listed.
  if (added == 0)
    Dialogs::Warning(this,
                     a + QStringLiteral(" 至 ") + b + QStringLiteral(" 日期已存在，不需要再添加."));
  GetData_Exclude();
}

// The start date is checked before the end date, so the first invalid one gets the message and the
// focus. Equal dates pass.
bool TfrmFormPlan::CheckRange(TDateEdit *from, const QString &fromField, TDateEdit *to) {
  for (auto [edit, field] : {std::pair{from, fromField}, std::pair{to, QStringLiteral("到")}})
    if (!edit->date().isValid()) {
      Dialogs::Warning(this, TimeEntry::InvalidDateMessage(field));
      edit->setFocus();
      return false;
    }
  if (to->date() < from->date()) {
    Dialogs::Warning(this, QStringLiteral("结束日期不能比开始日期早."));
    to->setFocus();
    return false;
  }
  return true;
}

bool TfrmFormPlan::DeleteSelected(QTreeWidget *list,
                                  const std::function<void(const QList<int> &)> &remove) {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(list);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要删除的项"));
    list->setFocus();
    return false;
  }
  const QList<int> ids = Editors::SelectedIds(list);
  // The question carries the count and column 1 (the date) of the first selected row.
  if (!Dialogs::Ask(this, Editors::DeleteQuestion(int(ids.size()), rows.first()->text(1),
                                                  QStringLiteral(" ?"))))
    return false;
  Editors::Guarded(this, [&] { remove(ids); });
  // True is returned even if the delete did not complete, so the caller reloads the list either
  // way.
  return true;
}

void TfrmFormPlan::RzToolButton9Click() {
  if (DeleteSelected(ui->_RzListView,
                     [](const QList<int> &ids) { Schedule().DeleteNoPlayDates(ids); }))
    GetData_Exclude();
}

void TfrmFormPlan::RzToolButton10Click() { ui->_RzListView->selectAll(); }

// ---- special days ----

void TfrmFormPlan::GetData_Special() {
  QTreeWidget *list = ui->_SpecialList;
  list->clear();
  Editors::Guarded(this, [&] {
    int n = 0;
    for (const TSpecialDay &d : Schedule().SpecialDays()) {
      // A one-day special shows a single date; a range shows both ends.
      const QString dates = d.From == d.To ? Editors::DateText(d.From)
                                           : Editors::DateText(d.From) + QStringLiteral(" 至 ") +
                                                 Editors::DateText(d.To);
      auto *row = new QTreeWidgetItem(list, {QString::number(++n), dates, d.SheetName, d.Note});
      row->setData(0, Editors::kIdRole, d.Id);
    }
  });
  Editors::PaintRows(list);
}

void TfrmFormPlan::_AddSpecialClick() {
  if (!CheckRange(ui->_specialFrom, QStringLiteral("从"), ui->_specialTo)) return;
  const QDate from = ui->_specialFrom->date(), to = ui->_specialTo->date();
  // The dates are checked before the sheet; with no sheet nothing is stored.
  if (ui->_specialSheet->currentIndex() < 0) {
    Dialogs::Warning(this, QStringLiteral("请选择播放单."));
    ui->_specialSheet->setFocus();
    return;
  }
  const int sheet = ui->_specialSheet->currentData().toInt();
  int id = 0;
  if (!Editors::Guarded(
          this, [&] { id = Schedule().AddSpecialDays(from, to, sheet, ui->_specialNote->text()); }))
    return;
  if (id == 0) Dialogs::Warning(this, QStringLiteral("请选择播放单."));
  // The note is cleared and the list reloaded after every add that got past Guarded, whatever id
  // came back.
  ui->_specialNote->clear();
  GetData_Special();
}

void TfrmFormPlan::_DeleteSpecialClick() {
  if (DeleteSelected(ui->_SpecialList,
                     [](const QList<int> &ids) { Schedule().DeleteSpecialDays(ids); }))
    GetData_Special();
}
