#pragma once
// Small helpers the editing windows share: list rows, ids kept on rows, and guarding a
// command so that a database failure is reported in a message box and changes nothing.
#include <QList>
#include <QString>
#include <functional>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace Editors {
// Role under which a list row keeps its id.
inline constexpr int kIdRole = 0x0100 + 10; // Qt::UserRole + 10
// Tints every row with RowColor by its index.
void PaintRows(QTreeWidget *list);
// Ids of the selected rows, in list order.
QList<int> SelectedIds(const QTreeWidget *list);
QList<QTreeWidgetItem *> SelectedRows(const QTreeWidget *list);
int RowId(const QTreeWidgetItem *row);
// Runs work; a database error (or any other failure) is shown as "ERR:" + its text in an
// error box titled "提示", and false comes back.
bool Guarded(QWidget *parent, const std::function<void()> &work);

// The office's play sheets (central management) are shown here, never changed: their names
// in the lists carry "(集中管理)", and an edit or delete of one is refused with a box (the
// operator's own action) saying to change it at the office.
QString ShownSheetName(int sheet, const QString &name);
// True (and said) when sheet is one of the office's.
bool RefusedAsOffice(QWidget *parent, int sheet);
} // namespace Editors
