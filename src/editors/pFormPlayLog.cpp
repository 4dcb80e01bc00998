/*
 * Shows one day's play events in a tree view backed by TPlayLogModel, filtered by item and event
 * kind, and exports them to CSV. Reload first asks the writer, if there is one, to flush events
 * not yet written; it waits for the Flushed signal with the matching token, then FillRows has the
 * model load the day in the background. The model answers with SummaryLoaded (item list and total)
 * or Failed. The first show opens today; later shows keep the chosen day.
 */
#include "editors/pFormPlayLog.h"
#include "ui_pFormPlayLog.h"

#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "editors/pPlayLogModel.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pListView.h"

#include <QDir>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>

// writer may be null; then there is no live refresh or flushing, and rows are read as they stand.
TfrmPlayLog::TfrmPlayLog(TPlayLogWriter *writer, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmPlayLog>()), FWriter(writer) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  // The data -1 stands for no filter, in both drop-downs.
  ui->_KindFilter->addItem(QStringLiteral("全部事件"), -1);
  for (TPlayEventKind kind :
       {TPlayEventKind::Start, TPlayEventKind::End, TPlayEventKind::Skip, TPlayEventKind::Repeat,
        TPlayEventKind::Error, TPlayEventKind::Recover, TPlayEventKind::Clock,
        TPlayEventKind::Remote})
    ui->_KindFilter->addItem(PlayEventKindText(kind), static_cast<int>(kind));
  ui->_ItemFilter->addItem(QStringLiteral("全部节目"), -1);
  FModel = new TPlayLogModel(this);
  ui->_LogList->setModel(FModel);
  new TElidingDelegate(ui->_LogList);
  FModel->FollowScrolling(ui->_LogList);
  connect(FModel, &TPlayLogModel::SummaryLoaded, this,
          [this](const QList<TPlayLogItem> &items, int total) {
            FillItemFilter(items);
            ui->_Count->setText(QStringLiteral(" 共 %1 条").arg(total));
            ui->_Export->setEnabled(total > 0);
          });
  connect(FModel, &TPlayLogModel::Failed, this, [this](const QString &message) {
    ui->_Count->setText(QStringLiteral(" 读取失败: ") + message);
    ui->_Export->setEnabled(false);
  });
  QHeaderView *header = ui->_LogList->header();
  header->resizeSection(colTime, 110);
  header->resizeSection(colItem, 160);
  header->resizeSection(colWhat, 300);
  header->resizeSection(colKind, 60);
  header->setStretchLastSection(true);

  connect(ui->_PrevDay, &QToolButton::clicked, this, &TfrmPlayLog::_PrevDayClick);
  connect(ui->_NextDay, &QToolButton::clicked, this, &TfrmPlayLog::_NextDayClick);
  connect(ui->_Today, &QToolButton::clicked, this, &TfrmPlayLog::_TodayClick);
  connect(ui->_Day, &TDateEdit::dateChanged, this, [this](const QDate &day) {
    // Every valid date change reloads; an invalid date in the edit loads nothing.
    if (day.isValid()) Reload();
  });
  // A filter change reads again at once, with no flush.
  connect(ui->_ItemFilter, &QComboBox::currentIndexChanged, this, [this] { FillRows(); });
  connect(ui->_KindFilter, &QComboBox::currentIndexChanged, this, [this] { FillRows(); });
  connect(ui->_Export, &QPushButton::clicked, this, &TfrmPlayLog::_ExportClick);
  connect(ui->_Close, &QPushButton::clicked, this, &QDialog::close);
  if (FWriter) {
    connect(FWriter, &TPlayLogWriter::Written, this, [this] {
      if (isVisible() && !FFlushToken) Reload(); // the flush asked for reloads when it answers
    });
    // Only the latest request counts. If token 7 is outstanding and a new reload asks for 8,
    // Flushed(7) is ignored and Flushed(8) fills the rows.
    connect(FWriter, &TPlayLogWriter::Flushed, this, [this](quint64 token) {
      if (token != FFlushToken) return;
      FFlushToken = 0;
      FillRows();
    });
  }
}

TfrmPlayLog::~TfrmPlayLog() = default;

void TfrmPlayLog::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  if (!FDaySet)
    ShowDay(Clock::now().date());
  else
    Reload();
}

void TfrmPlayLog::ShowDay(const QDate &day) {
  FDaySet = true;
  // setDate with the same date emits no dateChanged, so the reload is called directly.
  if (ui->_Day->date() == day)
    Reload();
  else
    ui->_Day->setDate(day); // reloads
}

QDate TfrmPlayLog::Day() const { return ui->_Day->date(); }

void TfrmPlayLog::_PrevDayClick() { ShowDay(Day().addDays(-1)); }
void TfrmPlayLog::_NextDayClick() { ShowDay(Day().addDays(1)); }
void TfrmPlayLog::_TodayClick() { ShowDay(Clock::now().date()); }

const QList<TPlayEvent> &TfrmPlayLog::ShownRows() const { return FModel->Rows(); }

bool TfrmPlayLog::Loading() const {
  // Busy while the model reads, an export runs, a flush is awaited or the writer still holds
  // events.
  return FModel->Loading() || FExporting || FFlushToken || (FWriter && FWriter->Pending() > 0);
}

void TfrmPlayLog::Reload() {
  // What the engine reported a moment ago is handed to the writer's thread at once; the day
  // is read when the writer answers, with those rows (nothing here waits for the write).
  if (FWriter && FWriter->Pending() > 0) {
    FFlushToken = FWriter->RequestFlush();
    return;
  }
  // While a flush is awaited its answer will fill the rows, so nothing is read twice.
  if (!FFlushToken) FillRows();
}

void TfrmPlayLog::FillItemFilter(const QList<TPlayLogItem> &items) {
  const int chosen = ui->_ItemFilter->currentData().toInt();
  const QString chosenName = ui->_ItemFilter->currentText();
  // The blocker keeps the rebuild from firing currentIndexChanged, which would start another load.
  const QSignalBlocker block(ui->_ItemFilter);
  ui->_ItemFilter->clear();
  ui->_ItemFilter->addItem(QStringLiteral("全部节目"), -1);
  for (const TPlayLogItem &item : items)
    ui->_ItemFilter->addItem(
        item.Name.isEmpty() ? QStringLiteral("(编号 %1)").arg(item.Id) : item.Name, item.Id);
  // The item chosen stays chosen on another day; it is listed there even without rows.
  if (chosen > 0 && ui->_ItemFilter->findData(chosen) < 0)
    ui->_ItemFilter->addItem(chosenName, chosen);
  ui->_ItemFilter->setCurrentIndex(std::max(0, ui->_ItemFilter->findData(chosen)));
}

void TfrmPlayLog::FillRows() {
  TPlayLogFilter filter;
  filter.Day = Day();
  filter.ItemId = ui->_ItemFilter->currentData().toInt();
  filter.Kind = ui->_KindFilter->currentData().toInt();
  // Export stays off until SummaryLoaded gives a total above 0.
  ui->_Export->setEnabled(false);
  FModel->Load(ADOMain().FilePath, filter);
}

void TfrmPlayLog::_ExportClick() {
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .filePath(QStringLiteral("播放日志-%1.csv").arg(Day().toString(Qt::ISODate)));
  const QString path = Dialogs::SaveFileName(this, QStringLiteral("导出播放日志"), suggested,
                                             QStringLiteral("CSV 文件 (*.csv)"));
  if (path.isEmpty()) return;
  // Every row of the day and filter, read and written on the reader's thread.
  FExporting = true;
  ui->_Export->setEnabled(false);
  const QString dbFile = ADOMain().FilePath;
  // The export uses the filter of the last load, not the current drop-downs, so it matches the
  // rows shown.
  const TPlayLogFilter filter = FModel->Filter();
  PlayLogReader::Run<TPlayLogExport>(
      this, PlayLogReader::TLane::Long, [=] { return ExportPlayLog(dbFile, filter, path); },
      [this](const TPlayLogExport &result) {
        FExporting = false;
        ui->_Export->setEnabled(FModel->Total() > 0);
        if (!result.Ok) {
          Dialogs::Warning(this, QStringLiteral("导出失败: ") + result.Error);
          return;
        }
        Dialogs::Info(this, QStringLiteral("已导出 %1 条记录.").arg(result.Rows));
      });
}
