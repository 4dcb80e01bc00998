#include "editors/pFormPlayLog.h"
#include "ui_pFormPlayLog.h"

#include "data/pPlayLog.h"
#include "editors/pEditorsUi.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"

#include <QDir>
#include <QHeaderView>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <algorithm>

namespace {
// The reason and the detail in one column: "迟到：320 ms", or whichever of them there is.
QString ReasonText(const TPlayEvent &e) {
  const QString reason = PlayEventReasonText(e.Reason);
  if (reason.isEmpty()) return e.Detail;
  if (e.Detail.isEmpty()) return reason;
  return reason + QStringLiteral("：") + e.Detail;
}

// Skips and errors stand out in red, a recovery in green.
QColor KindColor(TPlayEventKind kind) {
  switch (kind) {
  case TPlayEventKind::Skip:
  case TPlayEventKind::Error:
    return QColor(0xB0, 0x00, 0x00);
  case TPlayEventKind::Recover:
    return QColor(0x00, 0x80, 0x00);
  default:
    return QColor();
  }
}
} // namespace

TfrmPlayLog::TfrmPlayLog(TPlayLogWriter *writer, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmPlayLog>()), FWriter(writer) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  ui->_KindFilter->addItem(QStringLiteral("全部事件"), -1);
  for (TPlayEventKind kind :
       {TPlayEventKind::Start, TPlayEventKind::End, TPlayEventKind::Skip, TPlayEventKind::Repeat,
        TPlayEventKind::Error, TPlayEventKind::Recover, TPlayEventKind::Clock,
        TPlayEventKind::Remote})
    ui->_KindFilter->addItem(PlayEventKindText(kind), static_cast<int>(kind));
  ui->_ItemFilter->addItem(QStringLiteral("全部节目"), -1);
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
    if (day.isValid()) Reload();
  });
  connect(ui->_ItemFilter, &QComboBox::currentIndexChanged, this, [this] { FillRows(); });
  connect(ui->_KindFilter, &QComboBox::currentIndexChanged, this, [this] { FillRows(); });
  connect(ui->_Export, &QPushButton::clicked, this, &TfrmPlayLog::_ExportClick);
  connect(ui->_Close, &QPushButton::clicked, this, &QDialog::close);
  if (FWriter)
    connect(FWriter, &TPlayLogWriter::Written, this, [this] {
      if (isVisible()) Reload();
    });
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
  if (ui->_Day->date() == day)
    Reload();
  else
    ui->_Day->setDate(day); // reloads
}

QDate TfrmPlayLog::Day() const { return ui->_Day->date(); }

void TfrmPlayLog::_PrevDayClick() { ShowDay(Day().addDays(-1)); }
void TfrmPlayLog::_NextDayClick() { ShowDay(Day().addDays(1)); }
void TfrmPlayLog::_TodayClick() { ShowDay(Clock::now().date()); }

void TfrmPlayLog::Reload() {
  if (FReloading) return;
  FReloading = true;
  // What the engine reported a moment ago is stored first (its Written comes back here and
  // is ignored: the day is read right after).
  if (FWriter) FWriter->Flush();
  FReloading = false;
  FillItemFilter();
  FillRows();
}

void TfrmPlayLog::FillItemFilter() {
  const int chosen = ui->_ItemFilter->currentData().toInt();
  const QString chosenName = ui->_ItemFilter->currentText();
  QList<TPlayLogItem> items;
  Editors::Guarded(this, [&] { items = PlayLogItemsOfDay(Day()); });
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
  const int itemId = ui->_ItemFilter->currentData().toInt();
  const int kind = ui->_KindFilter->currentData().toInt();
  FRows.clear();
  Editors::Guarded(this, [&] { FRows = PlayLogOfDay(Day(), itemId, kind); });
  ui->_LogList->clear();
  QList<QTreeWidgetItem *> rows;
  rows.reserve(FRows.size());
  for (const TPlayEvent &e : FRows) {
    auto *row = new QTreeWidgetItem(QStringList{PlayLogTimeText(e.AtMs), e.ItemName, e.What,
                                                PlayEventKindText(e.Kind), ReasonText(e)});
    row->setToolTip(colWhat, e.What);
    row->setToolTip(colReason, ReasonText(e));
    const QColor color = KindColor(e.Kind);
    if (color.isValid())
      for (int c = 0; c < colCount; ++c)
        row->setForeground(c, color);
    rows << row;
  }
  ui->_LogList->addTopLevelItems(rows);
  ui->_Count->setText(QStringLiteral(" 共 %1 条").arg(FRows.size()));
  ui->_Export->setEnabled(!FRows.isEmpty());
}

void TfrmPlayLog::_ExportClick() {
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .filePath(QStringLiteral("播放日志-%1.csv").arg(Day().toString(Qt::ISODate)));
  const QString path = Dialogs::SaveFileName(this, QStringLiteral("导出播放日志"), suggested,
                                             QStringLiteral("CSV 文件 (*.csv)"));
  if (path.isEmpty()) return;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(PlayLogCsv(FRows)) < 0 || !file.commit()) {
    Dialogs::Warning(this, QStringLiteral("导出失败: ") + file.errorString());
    return;
  }
  Dialogs::Info(this, QStringLiteral("已导出 %1 条记录.").arg(FRows.size()));
}
