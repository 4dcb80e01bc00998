#pragma once
// TfrmFormPlan: the play plan editor ("播放计划设定"): the plan mode, the weekly and the
// monthly plan, the no-play dates (single dates, or a holiday from one date to another) and the
// special days (a date or a range that plays a chosen play sheet, before everything else).
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TfrmFormPlan;
}
class QCheckBox;
class QComboBox;
class QTreeWidget;
class TDateEdit;

class TfrmFormPlan : public QDialog {
  Q_OBJECT
public:
  explicit TfrmFormPlan(QWidget *parent = nullptr);
  ~TfrmFormPlan() override;

  void FormShow();
  void getlistdata();
  void getlistdata_value(bool monthly);
  void GetData_Exclude();
  void _PlayModeChange();
  void RzToolButton2Click();  // save
  void RzToolButton4Click();  // close
  void RzToolButton1Click();  // tick every weekday
  void RzToolButton3Click();  // untick every weekday
  void RzToolButton6Click();  // tick every day of the month
  void RzToolButton7Click();  // untick every day of the month
  void RzToolButton8Click();  // add a no-play date
  void RzToolButton9Click();  // delete the selected no-play dates
  void RzToolButton10Click(); // select every date
  void _AddRangeClick();      // add a holiday: every date from .. to
  void GetData_Special();
  void _AddSpecialClick();    // add a special day or range with its play sheet
  void _DeleteSpecialClick(); // delete the selected special days

protected:
  void showEvent(QShowEvent *e) override;

private:
  QCheckBox *Box(bool monthly, int day) const;
  QComboBox *DayList(bool monthly, int day) const;
  void TickAll(bool monthly, bool ticked);
  bool Savelistdata_value();
  void SetColor();
  // Both dates valid and in order; otherwise says which is wrong and puts the focus there.
  bool CheckRange(TDateEdit *from, const QString &fromField, TDateEdit *to);
  // Asks about the rows selected in list and deletes them with remove; false when nothing was
  // selected or the answer was no.
  bool DeleteSelected(QTreeWidget *list, const std::function<void(const QList<int> &)> &remove);

  std::unique_ptr<Ui::TfrmFormPlan> ui;
};
