/*
 * Shares list and error handling among the editor windows: row tinting, selected rows and the ids
 * kept on them, a wrapper that turns a thrown std::exception into an error box, and the refusal of
 * office-managed play sheets.
 */
#include "editors/pEditorsUi.h"

#include "common/pPublic.h"
#include "data/pOfficeBundle.h"
#include "platform/pDialogs.h"

#include <QColor>
#include <QTreeWidget>
#include <exception>

namespace Editors {

void PaintRows(QTreeWidget *list) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = list->topLevelItem(i);
    const QColor c = QColor::fromRgba(RowColor(i));
    for (int col = 0; col < list->columnCount(); ++col)
      row->setBackground(col, c);
  }
}

QList<QTreeWidgetItem *> SelectedRows(const QTreeWidget *list) {
  QList<QTreeWidgetItem *> r;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->isSelected()) r << list->topLevelItem(i);
  return r;
}

QList<int> SelectedIds(const QTreeWidget *list) {
  QList<int> r;
  for (QTreeWidgetItem *row : SelectedRows(list))
    r << RowId(row);
  return r;
}

// A null row gives 0, the id the data functions use for "none".
int RowId(const QTreeWidgetItem *row) { return row ? row->data(0, kIdRole).toInt() : 0; }

bool Guarded(QWidget *parent, const std::function<void()> &work) {
  try {
    work();
    return true;
  } catch (const std::exception &e) {
    Dialogs::MessageBox(parent, QStringLiteral("ERR:") + QString::fromStdString(e.what()),
                        QStringLiteral("提示"), Dialogs::Icon::Error);
    return false;
  }
}

QString ShownSheetName(int sheet, const QString &name) {
  return IsOfficeSheet(sheet) ? name + QStringLiteral("(集中管理)") : name;
}

bool RefusedAsOffice(QWidget *parent, int sheet) {
  bool office = false;
  // If the office check itself fails, its error is shown and true comes back, so the caller
  // refuses the edit.
  if (!Guarded(parent, [&] { office = IsOfficeSheet(sheet); })) return true;
  if (office)
    Dialogs::Warning(
        parent,
        QStringLiteral("该播放单由集中管理下发,不能在本机修改或删除,请在办公室修改后重新下发."));
  return office;
}

} // namespace Editors
