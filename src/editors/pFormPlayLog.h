#pragma once
// TfrmPlayLog: the window "播放日志". Shows the as-run log one day at a time, narrowed down by
// item and by kind of event, and exports the rows of the day and filter to a CSV file. Its
// rows are paged in from a worker (editors/pPlayLogModel.h) and the export is written there
// too, so the window's thread never waits for the database. The writer given to it is asked
// to store what it holds before each reading, and its Written signal brings new rows in
// while the window is open.
#include "common/pPlayEvent.h"
#include "editors/pPlayLogModel.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <memory>

namespace Ui {
class TfrmPlayLog;
}
class TPlayLogWriter;
struct TPlayLogItem;

class TfrmPlayLog : public QDialog {
  Q_OBJECT
public:
  explicit TfrmPlayLog(TPlayLogWriter *writer, QWidget *parent = nullptr);
  ~TfrmPlayLog() override;

  // The day shown; the first showing shows today (the program's clock).
  void ShowDay(const QDate &day);
  QDate Day() const;
  // The rows read in so far, in their order (all of them once the list is scrolled down).
  const QList<TPlayEvent> &ShownRows() const;
  // Reads the day again with the filters as they are set.
  void Reload();
  // A reading or an export is under way.
  bool Loading() const;

  // Columns of the list: the model's (editors/pPlayLogModel.h).
  using enum TPlayLogModel::TColumn;

  void _PrevDayClick();
  void _NextDayClick();
  void _TodayClick();
  void _ExportClick();

protected:
  void showEvent(QShowEvent *e) override;

private:
  void FillItemFilter(const QList<TPlayLogItem> &items);
  void FillRows();
  std::unique_ptr<Ui::TfrmPlayLog> ui;
  QPointer<TPlayLogWriter> FWriter;
  TPlayLogModel *FModel = nullptr;
  bool FDaySet = false;
  bool FExporting = false;
  // The writer's flush asked for on reloading, until it answers (0: none).
  quint64 FFlushToken = 0;
};
