/*
 * Shows the items of one play sheet and runs the commands on them. A combo box of sheets (each
 * holding its id) chooses which items RefreshData loads into the tree. Each row keeps the item's
 * id, type, mode and isetime as hidden data, so RowItem can rebuild the item for the edit dialog.
 * Every change first checks that the sheet is not office-managed, runs its database call through
 * Editors::Guarded and then reloads the list. The item editor, sheet admin and copy dialogs are
 * created on first use and reused.
 */
#include "editors/pFormList.h"
#include "ui_pFormList.h"

#include "common/pPublic.h"
#include "data/pSchedule.h"
#include "editors/pEditorsUi.h"
#include "editors/pGroupAdmin.h"
#include "editors/pListEdit.h"
#include "editors/pMoveToGroup.h"
#include "platform/pDialogs.h"
#include "platform/pShell.h"

#include <QAction>
#include <QFileInfo>
#include <QStyle>

namespace {
// Hidden values of an item row, after the visible columns.
constexpr int kTypeRole = Editors::kIdRole + 1;
constexpr int kModeRole = Editors::kIdRole + 2;
constexpr int kIsetimeRole = Editors::kIdRole + 3;
// Column order for the row texts in RefreshData and the nine widths in the constructor; cSpare
// stays empty and unsized.
enum { cNumber, cName, cStart, cEnd, cDuration, cVolume, cType, cMode, cValue, cSpare };

// Rebuilds an item from a row's visible texts and hidden roles. PlayCount is not restored.
TScheduleItem RowItem(const QTreeWidgetItem *row) {
  TScheduleItem it;
  it.Id = Editors::RowId(row);
  it.Name = row->text(cName);
  it.StartTime = row->text(cStart);
  it.EndTime = row->text(cEnd);
  it.Value = row->text(cValue);
  it.Type = row->data(0, kTypeRole).toInt();
  it.Mode = row->data(0, kModeRole).toInt();
  it.Isetime = row->data(0, kIsetimeRole).toBool();
  QString vol = row->text(cVolume);
  // Volume is shown as "80%". Dropping the last character leaves "80" → 80.
  vol.chop(1);
  it.Volume = vol.toInt();
  return it;
}
} // namespace

TfrmFormList::TfrmFormList(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmFormList>()) {
  ui->setupUi(this);
  // The tag -1 marks "no sheet remembered" until _GroupAdminClick stores one.
  SetTag(ui->_Grouplist, -1);
  const int widths[] = {50, 150, 80, 80, 110, 50, 70, 80, 300};
  for (int c = 0; c < 9; ++c)
    ui->_RzListView->setColumnWidth(c, widths[c]);
  // Each menu command becomes a QAction on the list view, linked to the same slot as its toolbar
  // button. V1 is kept so its enabled state can follow the current row.
  auto action = [this](const char *name, const QString &text, void (TfrmFormList::*h)()) {
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, h);
    ui->_RzListView->addAction(a);
    return a;
  };
  action("N1", QStringLiteral("添加播放单内容(&N)"), &TfrmFormList::RzToolButton6Click);
  action("N2", QStringLiteral("修改播放单内容(&E)"), &TfrmFormList::RzToolButton2Click);
  action("N3", QStringLiteral("删除播放单内容(&D)"), &TfrmFormList::RzToolButton7Click);
  action("N4", QStringLiteral("删除播放单所有内容(&L)"), &TfrmFormList::RzToolButton1Click);
  action("N5", QStringLiteral("刷新(&F)"), &TfrmFormList::RzToolButton5Click);
  action("S1", QStringLiteral("全选(&A)"), &TfrmFormList::S1Click);
  V1 = action("V1", QStringLiteral("查看编辑语音播报内容(&V)"), &TfrmFormList::V1Click);
  V1->setEnabled(false);
  action("T1", QStringLiteral("打开文件位置(&T)"), &TfrmFormList::T1Click);
  connect(ui->RzToolButton6, &QToolButton::clicked, this, &TfrmFormList::RzToolButton6Click);
  connect(ui->RzToolButton2, &QToolButton::clicked, this, &TfrmFormList::RzToolButton2Click);
  connect(ui->RzToolButton7, &QToolButton::clicked, this, &TfrmFormList::RzToolButton7Click);
  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmFormList::RzToolButton1Click);
  connect(ui->RzToolButton5, &QToolButton::clicked, this, &TfrmFormList::RzToolButton5Click);
  connect(ui->RzToolButton3, &QToolButton::clicked, this, &TfrmFormList::RzToolButton3Click);
  connect(ui->RzToolButton4, &QToolButton::clicked, this, &TfrmFormList::RzToolButton4Click);
  connect(ui->_GroupAdmin, &QPushButton::clicked, this, &TfrmFormList::_GroupAdminClick);
  connect(ui->_Grouplist, &QComboBox::activated, this, &TfrmFormList::_GrouplistChange);
  connect(ui->_RzListView, &QTreeWidget::itemDoubleClicked, this,
          &TfrmFormList::RzToolButton2Click);
  connect(ui->_RzListView, &QTreeWidget::currentItemChanged, this,
          &TfrmFormList::_RzListViewSelectItem);
  connect(ui->_RzListView, &QTreeWidget::itemSelectionChanged, this,
          &TfrmFormList::_RzListViewClick);
  SetColor();
}

TfrmFormList::~TfrmFormList() = default;

void TfrmFormList::SetColor() {
  setStyleSheet(QStringLiteral(
      "QMenu { background-color: rgb(246,246,246); }"
      "QMenu::item:selected { background-color: rgb(185,200,229); border: 1px solid "
      "rgb(48,93,184); }"
      "#RzToolbar1 QToolButton:hover { background-color: rgb(185,200,229); border: 1px solid "
      "rgb(48,93,184); }"));
}

TfrmListEdit &TfrmFormList::ItemEditor() {
  // Created once, parented to this dialog, and reused each time after that. CurrentSheet reads the
  // combo box when it is called, not when it is created.
  if (!FEditor) {
    FEditor = new TfrmListEdit(this);
    FEditor->setObjectName(QStringLiteral("frmListEdit"));
    FEditor->CurrentSheet = [this] { return SelectedSheet(); };
  }
  return *FEditor;
}

TfrmGroupAdmin &TfrmFormList::GroupAdmin() {
  if (!FGroupAdmin) {
    FGroupAdmin = new TfrmGroupAdmin(this);
    FGroupAdmin->setObjectName(QStringLiteral("frmGroupAdmin"));
  }
  return *FGroupAdmin;
}

TfrmMoveToGroup &TfrmFormList::MoveToGroup() {
  if (!FMoveTo) {
    FMoveTo = new TfrmMoveToGroup(this);
    FMoveTo->setObjectName(QStringLiteral("frmMoveToGroup"));
  }
  return *FMoveTo;
}

int TfrmFormList::SelectedSheet() const {
  // 0 when no sheet is chosen, otherwise the id stored on the combo item.
  return ui->_Grouplist->currentIndex() < 0 ? 0 : ui->_Grouplist->currentData().toInt();
}

void TfrmFormList::showEvent(QShowEvent *e) {
  // The sheet list and items are reloaded every time the dialog is shown.
  QDialog::showEvent(e);
  FormShow();
}

void TfrmFormList::FormShow() {
  GetGroupList();
  RefreshData();
}

void TfrmFormList::GetGroupList() {
  ui->_Grouplist->clear();
  // If loading fails, the error is shown and the combo box stays empty.
  Editors::Guarded(this, [&] {
    for (const TPlaySheet &s : Schedule().PlaySheets())
      ui->_Grouplist->addItem(Editors::ShownSheetName(s.Id, s.Name), s.Id);
  });
  if (ui->_Grouplist->count() > 0 && ui->_Grouplist->currentIndex() < 0)
    ui->_Grouplist->setCurrentIndex(0);
}

void TfrmFormList::RefreshData() {
  QTreeWidget *list = ui->_RzListView;
  list->clear();
  ui->_PanelTitle->setText(ui->_Grouplist->currentText());
  // Without a sheet the list stays empty and the status line shows 0.
  if (ui->_Grouplist->currentIndex() >= 0) {
    const int sheet = SelectedSheet();
    Editors::Guarded(this, [&] {
      // Rows are collected first and added in one call. Numbers start at 1 in item order (by start
      // time).
      QList<QTreeWidgetItem *> rows;
      const QIcon icon = style()->standardIcon(QStyle::SP_MediaVolume);
      int n = 0;
      for (const TScheduleItem &it : Schedule().Items(sheet)) {
        auto *row = new QTreeWidgetItem(
            {QString::number(++n), it.Name, it.StartTime, it.EndTime,
             Editors::ItemDurationText(it.StartTime, it.EndTime, it.Type, it.Isetime),
             QString::number(it.Volume) + QLatin1Char('%'), ItemTypeText(it.Type),
             PlayModeText(it.Type, it.Mode, it.PlayCount), it.Value, QString()});
        row->setIcon(0, icon);
        row->setData(0, kTypeRole, it.Type);
        row->setData(0, kModeRole, it.Mode);
        row->setData(0, kIsetimeRole, it.Isetime);
        row->setData(0, Editors::kIdRole, it.Id);
        rows << row;
      }
      list->addTopLevelItems(rows);
    });
    // Tints are set after the rows exist, because PaintRows colours each row by its index.
    Editors::PaintRows(list);
  }
  ui->RzStatusPane1->setText(QStringLiteral("共 ") + QString::number(list->topLevelItemCount()) +
                             QStringLiteral(" 项"));
}

void TfrmFormList::RzToolButton6Click() {
  if (ui->_Grouplist->currentIndex() < 0) {
    Dialogs::Warning(this, QStringLiteral("请选择播放单."));
    ui->_Grouplist->setFocus();
    return;
  }
  if (Editors::RefusedAsOffice(this, SelectedSheet())) return;
  TfrmListEdit &ed = ItemEditor();
  ed.OpenNew();
  if (ed.exec() == QDialog::Accepted) RefreshData();
}

void TfrmFormList::RzToolButton2Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要修改的行项目."));
    return;
  }
  if (Editors::RefusedAsOffice(this, SelectedSheet())) return;
  TfrmListEdit &ed = ItemEditor();
  ed.OpenExisting(RowItem(rows.first()), rows.first()->text(cDuration));
  if (ed.exec() == QDialog::Accepted) RefreshData();
}

void TfrmFormList::RzToolButton7Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要删除的项"));
    ui->_RzListView->setFocus();
    return;
  }
  if (Editors::RefusedAsOffice(this, SelectedSheet())) return;
  // All selected ids are deleted. The first row's name appears in the question only when one row
  // is selected.
  const QList<int> ids = Editors::SelectedIds(ui->_RzListView);
  if (!Dialogs::Ask(this, Editors::DeleteQuestion(int(ids.size()), rows.first()->text(cName),
                                                  QStringLiteral(" ?"))))
    return;
  Editors::Guarded(this, [&] { Schedule().DeleteItems(ids); });
  RefreshData();
}

void TfrmFormList::RzToolButton1Click() {
  // Without a play sheet there is nothing to delete.
  if (ui->_Grouplist->currentIndex() < 0) {
    Dialogs::Warning(this, QStringLiteral("请选择播放单."));
    ui->_Grouplist->setFocus();
    return;
  }
  if (Editors::RefusedAsOffice(this, SelectedSheet())) return;
  const QString question = QStringLiteral("是否删除播放单:\"") + ui->_Grouplist->currentText() +
                           QStringLiteral("\"下的所有内容?");
  if (Dialogs::MessageBox(this, question, QString(), Dialogs::Icon::Warning,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  const int sheet = SelectedSheet();
  // On failure the list is left as it was and no success message appears.
  if (!Editors::Guarded(this, [&] { Schedule().DeleteAllItems(sheet); })) return;
  ui->_RzListView->clear();
  Dialogs::Info(this, QStringLiteral("完成删除播放单所有内容，请确认."));
  ui->RzStatusPane1->setText(QStringLiteral("共 0 项"));
}

void TfrmFormList::RzToolButton5Click() { RefreshData(); }

void TfrmFormList::RzToolButton3Click() {
  if (ui->_Grouplist->currentIndex() < 0) {
    Dialogs::Warning(this, QStringLiteral("请选择播放单."));
    ui->_Grouplist->setFocus();
    return;
  }
  const QString name = ui->_Grouplist->currentText();
  // The loaded row count stands in for the sheet's content, so an empty sheet cannot be copied.
  if (ui->_RzListView->topLevelItemCount() == 0) {
    Dialogs::Warning(this, QStringLiteral("所选播放单:\"") + name + QStringLiteral("\"没有内容"));
    ui->_Grouplist->setFocus();
    return;
  }
  TfrmMoveToGroup &d = MoveToGroup();
  d.Prepare(QStringLiteral("复制播放单内容到"),
            QStringLiteral("将播放单: \"") + name + QStringLiteral("\" 的内容复制到:"),
            SelectedSheet());
  d.exec();
}

void TfrmFormList::RzToolButton4Click() { close(); }

void TfrmFormList::S1Click() { ui->_RzListView->selectAll(); }

void TfrmFormList::V1Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) return;
  const QTreeWidgetItem *row = rows.first();
  const QString path = row->text(cValue);
  // Only type 3 rows whose value names an existing file open in the text editor, and only when the
  // hook is installed.
  if (row->data(0, kTypeRole).toInt() != 3 || !QFileInfo(path).isFile()) return;
  if (const auto &hook = Editors::VoiceTextEditorHook()) hook(this, path);
}

void TfrmFormList::T1Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) return;
  const QFileInfo fi(rows.first()->text(cValue));
  if (!fi.isFile()) return;
  // Opens the folder that holds the file, not the file itself.
  ShellOpen(QUrl::fromLocalFile(fi.absolutePath()));
}

void TfrmFormList::_GroupAdminClick() {
  // The chosen sheet's id is stored before the admin dialog can rename or delete sheets, then used
  // to select it again by id. If it was deleted, findData gives -1 and nothing is selected.
  SetTag(ui->_Grouplist, ui->_Grouplist->currentIndex() < 0 ? -1 : SelectedSheet());
  GroupAdmin().exec();
  ui->_Grouplist->clear();
  Editors::Guarded(this, [&] {
    for (const TPlaySheet &s : Schedule().PlaySheets())
      ui->_Grouplist->addItem(Editors::ShownSheetName(s.Id, s.Name), s.Id);
  });
  ui->_Grouplist->setCurrentIndex(ui->_Grouplist->findData(Tag(ui->_Grouplist)));
}

void TfrmFormList::_GrouplistChange() { RefreshData(); }

void TfrmFormList::_RzListViewSelectItem() {
  const QTreeWidgetItem *row = ui->_RzListView->currentItem();
  if (!row) return;
  ui->RzStatusPane2->setText(QStringLiteral(" 歌曲/文件夹/歌曲列表/语音播报:") + row->text(cValue));
  // The view-voice command is enabled only for type 3 rows.
  V1->setEnabled(row->data(0, kTypeRole).toInt() == 3);
}

void TfrmFormList::_RzListViewClick() {
  // Fires on every selection change, but clears the pane only once nothing is selected.
  if (!ui->_RzListView->selectedItems().isEmpty()) return;
  ui->RzStatusPane2->clear();
  V1->setEnabled(false);
}
