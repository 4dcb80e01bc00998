/*
 * A dialog over the schedule's song lists, used either to choose one (tag 0) or to manage them
 * (tag 1). Each refill stores the list's id, its own name and whether it came from the office in
 * item roles, because the shown name may carry the office mark. Adding and modifying share one
 * lazily created TfrmFormMList and refill only after an edit. Choosing sets ChosenName and
 * accepts; RzButton3Click accepts with ChosenName cleared.
 */
#include "editors/pSelectList.h"
#include "ui_pSelectList.h"

#include "common/pPublic.h"
#include "data/pOfficeBundle.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "editors/pFormMList.h"
#include "platform/pDialogs.h"

#include <QAction>

namespace {
const QString kOfficeMark = QStringLiteral("(集中管理)");
// Both roles live on column 1 of each row, while the id uses the editors' shared role on column 0.
constexpr int kNameRole = Qt::UserRole + 20;
constexpr int kOfficeRole = Qt::UserRole + 21;
// The song list's own name (the text shown may carry the office's mark).
QString Name(const QTreeWidgetItem *row) { return row->data(1, kNameRole).toString(); }
} // namespace

TfrmSelectList::TfrmSelectList(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSelectList>()) {
  ui->setupUi(this);
  ui->_RzListView->setColumnWidth(1, 260);
  // Adds a named action to the list's own actions; they become its pop-up menu only when Prepare
  // sets ActionsContextMenu, that is, in mode 1.
  auto action = [this](const char *name, const QString &text, void (TfrmSelectList::*h)()) {
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, h);
    ui->_RzListView->addAction(a);
  };
  action("A1", QStringLiteral("全选(&A)"), &TfrmSelectList::A1Click);
  action("N1", QStringLiteral("新建歌曲列表(&N)"), &TfrmSelectList::_AddClick);
  action("N2", QStringLiteral("修改歌曲列表(&E)"), &TfrmSelectList::_ModiClick);
  action("N3", QStringLiteral("删除歌曲列表(&D)"), &TfrmSelectList::_DelClick);
  connect(ui->_Add, &QToolButton::clicked, this, &TfrmSelectList::_AddClick);
  connect(ui->_Modi, &QToolButton::clicked, this, &TfrmSelectList::_ModiClick);
  connect(ui->_Del, &QToolButton::clicked, this, &TfrmSelectList::_DelClick);
  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmSelectList::RzToolButton1Click);
  connect(ui->RzButton1, &QPushButton::clicked, this, &TfrmSelectList::RzButton1Click);
  connect(ui->RzButton2, &QPushButton::clicked, this, &TfrmSelectList::RzButton2Click);
  connect(ui->RzButton3, &QPushButton::clicked, this, &TfrmSelectList::RzButton3Click);
  connect(ui->_RzListView, &QTreeWidget::itemDoubleClicked, this,
          &TfrmSelectList::_RzListViewDblClick);
  // Starts in managing mode. Choosing needs Prepare with mode 0 before the dialog is shown,
  // because FormShow and the double-click read the tag.
  Prepare(1, QStringLiteral("歌曲列表管理"));
}

TfrmSelectList::~TfrmSelectList() = default;

TfrmFormMList &TfrmSelectList::Editor() {
  if (!FEditor) {
    // Parented to this dialog, so one editor lives as long as the dialog and is reused for every
    // add and modify.
    FEditor = new TfrmFormMList(this);
    FEditor->setObjectName(QStringLiteral("frmFormMList"));
  }
  return *FEditor;
}

void TfrmSelectList::Prepare(int mode, const QString &caption) {
  SetTag(this, mode);
  setWindowTitle(caption);
  ui->_RzListView->setContextMenuPolicy(mode == 1 ? Qt::ActionsContextMenu : Qt::NoContextMenu);
}

void TfrmSelectList::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmSelectList::FormShow() {
  ui->_PanelSelect->setVisible(Tag(this) == 0);
  RefreshData();
}

void TfrmSelectList::RefreshData() {
  ui->_RzListView->clear();
  Editors::Guarded(this, [&] {
    int n = 0;
    for (const TSongList &l : Schedule().SongLists()) {
      // The office's song lists (central management) are marked; the name stays the list's.
      const bool office = IsOfficeSongList(l.Id);
      auto *row = new QTreeWidgetItem(
          ui->_RzListView,
          {QString::number(++n), office ? l.Name + kOfficeMark : l.Name, QString::number(l.Count)});
      row->setData(0, Editors::kIdRole, l.Id);
      row->setData(1, kNameRole, l.Name);
      row->setData(1, kOfficeRole, office);
    }
  });
  Editors::PaintRows(ui->_RzListView);
  ui->RzStatusBar1->setText(QStringLiteral("共 ") +
                            QString::number(ui->_RzListView->topLevelItemCount()) +
                            QStringLiteral(" 项"));
}

void TfrmSelectList::_AddClick() {
  TfrmFormMList &ed = Editor();
  ed.Prepare(QStringLiteral("新建歌曲列表"), QString(), 0);
  ed.exec();
  if (ed.Edited()) RefreshData();
}

void TfrmSelectList::_ModiClick() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要修改的行项目."));
    return;
  }
  TfrmFormMList &ed = Editor();
  // The editor gets the list's own name from kNameRole, not the shown text with the office mark,
  // together with its id; adding passes an empty name and id 0.
  ed.Prepare(QStringLiteral("修改歌曲列表"), Name(rows.first()), Editors::RowId(rows.first()));
  ed.exec();
  if (ed.Edited()) RefreshData();
}

void TfrmSelectList::_DelClick() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择要删除的项"));
    ui->_RzListView->setFocus();
    return;
  }
  // This check runs before the question: a single office list in the selection stops the whole
  // deletion, and nothing is deleted.
  for (const QTreeWidgetItem *row : rows)
    if (row->data(1, kOfficeRole).toBool()) {
      Dialogs::Warning(
          this, QStringLiteral("歌曲列表\"") + Name(row) +
                    QStringLiteral("\"由集中管理下发,不能在本机删除,请在办公室修改后重新下发."));
      return;
    }
  // The question gets the number of selected ids and the first selected row's name.
  const QList<int> ids = Editors::SelectedIds(ui->_RzListView);
  if (!Dialogs::Ask(
          this, Editors::DeleteQuestion(int(ids.size()), Name(rows.first()), QStringLiteral(" ?"))))
    return;
  // The list is refilled whatever Guarded reports, so the rows show the schedule as it now stands.
  Editors::Guarded(this, [&] { Schedule().DeleteSongLists(ids); });
  RefreshData();
}

void TfrmSelectList::RzButton1Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请选择歌曲列表"));
    return;
  }
  // When several rows are selected, only the first counts.
  ChosenName = Name(rows.first());
  accept();
}

void TfrmSelectList::RzButton2Click() { reject(); }

void TfrmSelectList::RzButton3Click() {
  ChosenName.clear();
  accept();
}

void TfrmSelectList::RzToolButton1Click() { reject(); }

void TfrmSelectList::_RzListViewDblClick() {
  // A double-click picks the row in mode 0 and opens it for editing in any other mode.
  if (Tag(this) == 0)
    RzButton1Click();
  else
    _ModiClick();
}

void TfrmSelectList::A1Click() { ui->_RzListView->selectAll(); }
