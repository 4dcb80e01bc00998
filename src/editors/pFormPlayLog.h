#pragma once
// TfrmPlayLog: the window "播放日志". Shows the as-run log one day at a time, narrowed down by
// item and by kind of event, and exports the rows it shows to a CSV file. It reads the table
// through data/pPlayLog.h; the writer given to it is flushed before each reading, so the last
// events are there, and its Written signal brings new rows in while the window is open.
#include "common/pPlayEvent.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <memory>

namespace Ui {
class TfrmPlayLog;
}
class TPlayLogWriter;

class TfrmPlayLog : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPlayLog(TPlayLogWriter *writer, QWidget *parent = nullptr);
  ~TfrmPlayLog() override;

  // The day shown; the first showing shows today (the program's clock).
  void ShowDay(const QDate &day);
  QDate Day() const;
  // The rows on screen, in their order: what "导出" writes.
  const QList<TPlayEvent> &ShownRows() const { return FRows; }
  // Reads the day again with the filters as they are set.
  void Reload();

  // Columns of the list.
  enum TColumn { colTime = 0, colItem, colWhat, colKind, colReason, colCount };

  void _PrevDayClick();
  void _NextDayClick();
  void _TodayClick();
  void _ExportClick();

protected:
  void showEvent(QShowEvent *e) override;

private:
  void FillItemFilter();
  void FillRows();
  std::unique_ptr<Ui::TfrmPlayLog> ui;
  QPointer<TPlayLogWriter> FWriter;
  QList<TPlayEvent> FRows;
  bool FDaySet = false;
  bool FReloading = false;
};
