/*
 * Lists every play sheet the schedule holds and lets the user add, rename and delete them through
 * one shared name dialog. Each row keeps its sheet's id under Editors::kIdRole, which the
 * selection helpers read back. After each add, rename or delete, RefreshData rebuilds the whole
 * list from the schedule rather than patching single rows. Rename and delete ask
 * Editors::RefusedAsOffice about each affected row before going on.
 */
#include "editors/pGroupAdmin.h"
#include "ui_pGroupAdmin.h"

#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "editors/pGroupModi.h"
#include "platform/pDialogs.h"

#include <QAction>

TfrmGroupAdmin::TfrmGroupAdmin(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmGroupAdmin>()) {
  ui->setupUi(this);
  // Each context action is parented to the dialog, added to the list view and given an object name
  // so it can be found by name; the toolbar buttons below reuse the same handlers.
  auto action = [this](const char *name, const QString &text, void (TfrmGroupAdmin::*h)()) {
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, h);
    ui->_RzListView->addAction(a);
  };
  action("N1", QStringLiteral("添加新清单(&N)"), &TfrmGroupAdmin::_AddClick);
  action("N2", QStringLiteral("修改清单(&E)"), &TfrmGroupAdmin::_ModiClick);
  action("N3", QStringLiteral("删除清单(&D)"), &TfrmGroupAdmin::_DelClick);
  action("N6", QStringLiteral("全选(A)"), &TfrmGroupAdmin::N6Click);
  connect(ui->_Add, &QToolButton::clicked, this, &TfrmGroupAdmin::_AddClick);
  connect(ui->_Modi, &QToolButton::clicked, this, &TfrmGroupAdmin::_ModiClick);
  connect(ui->_Del, &QToolButton::clicked, this, &TfrmGroupAdmin::_DelClick);
  connect(ui->_Close, &QToolButton::clicked, this, &TfrmGroupAdmin::_CloseClick);
}

TfrmGroupAdmin::~TfrmGroupAdmin() = default;

// Made once, parented to this dialog and reused for adding and renaming, so Prepare must set the
// caption, name and tag before every exec.
TfrmGroupModi &TfrmGroupAdmin::NameDialog() {
  if (!FModi) {
    FModi = new TfrmGroupModi(this);
    FModi->setObjectName(QStringLiteral("frmGroupModi"));
  }
  return *FModi;
}

void TfrmGroupAdmin::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmGroupAdmin::FormShow() { RefreshData(); }

void TfrmGroupAdmin::RefreshData() {
  // The list is rebuilt from scratch; if the read fails part way, the rows added so far stay and
  // the count matches them, e.g. three rows give " 共 3 项".
  ui->_RzListView->clear();
  Editors::Guarded(this, [&] {
    for (const TPlaySheet &s : Schedule().PlaySheets()) {
      auto *row = new QTreeWidgetItem(ui->_RzListView, {Editors::ShownSheetName(s.Id, s.Name)});
      row->setData(0, Editors::kIdRole, s.Id);
    }
  });
  Editors::PaintRows(ui->_RzListView);
  ui->RzStatusBar1->setText(QStringLiteral(" 共 ") +
                            QString::number(ui->_RzListView->topLevelItemCount()) +
                            QStringLiteral(" 项"));
}

void TfrmGroupAdmin::_AddClick() {
  TfrmGroupModi &d = NameDialog();
  d.Prepare(QStringLiteral("添加播放单"), QString(), 0);
  if (d.exec() == QDialog::Accepted) RefreshData();
}

void TfrmGroupAdmin::_ModiClick() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要修改的播放单."));
    return;
  }
  // Only the first selected row is renamed; if it is refused, the dialog never opens.
  if (Editors::RefusedAsOffice(this, Editors::RowId(rows.first()))) return;
  TfrmGroupModi &d = NameDialog();
  d.Prepare(QStringLiteral("修改播放单"), rows.first()->text(0), Editors::RowId(rows.first()));
  if (d.exec() == QDialog::Accepted) RefreshData();
}

void TfrmGroupAdmin::_DelClick() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要删除的项"));
    ui->_RzListView->setFocus();
    return;
  }
  // A refusal for any one selected sheet cancels the whole delete before the question is asked.
  for (const QTreeWidgetItem *row : rows)
    if (Editors::RefusedAsOffice(this, Editors::RowId(row))) return;
  const QString question =
      Editors::DeleteQuestion(int(rows.size()), rows.first()->text(0), QString()) +
      QStringLiteral("\r\n(提示:删除播放单时将会一并该播放单下的所有数据)");
  if (!Dialogs::Ask(this, question)) return;
  // The ids are read from the selection again here, and the list is reloaded even if the delete
  // failed.
  const QList<int> ids = Editors::SelectedIds(ui->_RzListView);
  Editors::Guarded(this, [&] { Schedule().DeletePlaySheets(ids); });
  RefreshData();
}

void TfrmGroupAdmin::N6Click() { ui->_RzListView->selectAll(); }

void TfrmGroupAdmin::_CloseClick() { close(); }
