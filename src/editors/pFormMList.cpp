#include "editors/pFormMList.h"
#include "ui_pFormMList.h"

#include "common/pPublic.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "platform/pDialogs.h"
#include "platform/pShell.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStyle>

namespace {
QTreeWidgetItem *MakeRow(QTreeWidget *list, int number, const TSongEntry &e) {
  auto *row = new QTreeWidgetItem({QString::number(number), e.FileName, e.FilePath});
  row->setData(0, Editors::kIdRole, e.Id);
  const bool present = QFileInfo(QDir(e.FilePath).filePath(e.FileName)).isFile();
  row->setIcon(
      0, list->style()->standardIcon(present ? QStyle::SP_FileIcon : QStyle::SP_MessageBoxWarning));
  return row;
}
} // namespace

TfrmFormMList::TfrmFormMList(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmFormMList>()) {
  ui->setupUi(this);
  setAcceptDrops(true);
  ui->_RzListView->setColumnWidth(0, 70);
  ui->_RzListView->setColumnWidth(1, 240);
  auto action = [this](const char *name, const QString &text, void (TfrmFormMList::*h)()) {
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, h);
    ui->_RzListView->addAction(a);
  };
  action("N1", QStringLiteral("全选(&A)"), &TfrmFormMList::N1Click);
  action("O1", QStringLiteral("打开文件位置(&O)"), &TfrmFormMList::O1Click);
  connect(ui->_GroupAdmin, &QToolButton::clicked, this, &TfrmFormMList::_GroupAdminClick);
  connect(ui->RzToolButton3, &QToolButton::clicked, this, &TfrmFormMList::RzToolButton3Click);
  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmFormMList::RzToolButton1Click);
  connect(ui->RzToolButton2, &QToolButton::clicked, this, &TfrmFormMList::RzToolButton2Click);
  connect(ui->_MoveUp, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
  connect(ui->_MoveDown, &QToolButton::clicked, this, [this] { MoveSelected(1); });
  connect(ui->_name, &QLineEdit::textEdited, this, &TfrmFormMList::Changed);
}

TfrmFormMList::~TfrmFormMList() = default;

void TfrmFormMList::Prepare(const QString &caption, const QString &name, int id) {
  setWindowTitle(caption);
  ui->_name->setText(name);
  SetTag(this, id);
  ui->_RzListView->clear();
  if (id != 0) RefreshData(id);
  ShowCount();
  FEdited = FUnsaved = FReordered = false;
  FRemoved.clear();
}

void TfrmFormMList::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmFormMList::FormShow() {
  ui->_name->setFocus();
  FEdited = FUnsaved = FReordered = false;
  FRemoved.clear();
}

void TfrmFormMList::Changed() { FEdited = FUnsaved = true; }

void TfrmFormMList::ShowCount() {
  ui->RzStatusBar1->setText(QStringLiteral("共 ") +
                            QString::number(ui->_RzListView->topLevelItemCount()) +
                            QStringLiteral(" 项"));
}

void TfrmFormMList::Renumber() {
  for (int i = 0; i < ui->_RzListView->topLevelItemCount(); ++i)
    ui->_RzListView->topLevelItem(i)->setText(0, QString::number(i + 1));
  Editors::PaintRows(ui->_RzListView);
}

void TfrmFormMList::RefreshData(int id) {
  ui->_RzListView->clear();
  Editors::Guarded(this, [&] {
    QList<QTreeWidgetItem *> rows;
    int n = 0;
    for (const TSongEntry &e : Schedule().SongEntries(id))
      rows << MakeRow(ui->_RzListView, ++n, e);
    ui->_RzListView->addTopLevelItems(rows);
  });
  Editors::PaintRows(ui->_RzListView);
  ShowCount();
}

void TfrmFormMList::AddFiles(const QStringList &files) {
  if (!files.isEmpty()) {
    Changed();
    QList<QTreeWidgetItem *> rows;
    int n = ui->_RzListView->topLevelItemCount();
    for (const QString &f : files)
      rows << MakeRow(ui->_RzListView, ++n, Editors::EntryOfFile(f));
    ui->_RzListView->addTopLevelItems(rows);
    Editors::PaintRows(ui->_RzListView);
  }
  ShowCount();
}

void TfrmFormMList::_GroupAdminClick() {
  QString patterns = kAudioMasks;
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  const QString filter = QStringLiteral("常见音频文件)(%1) (%2)").arg(kAudioMasks, patterns);
  QStringList files = Dialogs::OpenFileNames(this, QStringLiteral("请选择"), {}, filter);
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const QString &f) { return !QFileInfo(f).isFile(); }),
              files.end());
  AddFiles(files);
}

void TfrmFormMList::RzToolButton3Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) return;
  Changed();
  for (QTreeWidgetItem *row : rows) {
    if (const int id = Editors::RowId(row)) FRemoved << id;
    delete row;
  }
  Renumber();
  ShowCount();
  if (QTreeWidgetItem *first = ui->_RzListView->topLevelItem(0))
    ui->_RzListView->setCurrentItem(first);
  ui->_RzListView->setFocus();
}

void TfrmFormMList::MoveSelected(int step) {
  QTreeWidget *list = ui->_RzListView;
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(list);
  if (rows.isEmpty()) return;
  const int count = list->topLevelItemCount();
  const int first = list->indexOfTopLevelItem(rows.first());
  const int last = list->indexOfTopLevelItem(rows.last());
  if ((step < 0 && first == 0) || (step > 0 && last == count - 1)) return;
  // Take the neighbour past the block and put it on the other side.
  const int from = step < 0 ? first - 1 : last + 1;
  QTreeWidgetItem *neighbour = list->takeTopLevelItem(from);
  const int to = step < 0 ? list->indexOfTopLevelItem(rows.last()) + 1
                          : list->indexOfTopLevelItem(rows.first());
  list->insertTopLevelItem(to, neighbour);
  Changed();
  FReordered = true;
  Renumber();
}

bool TfrmFormMList::Save() {
  const QString name = ui->_name->text().trimmed();
  if (name.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请输入歌曲列表名称."));
    ui->_name->setFocus();
    return false;
  }
  const int id = Tag(this);
  int count = 0;
  if (!Editors::Guarded(this, [&] { count = Schedule().CountSongListsNamed(name, id); }))
    return false;
  if (count != 0) {
    Dialogs::Warning(this, QStringLiteral("歌曲列表名称:\"") + name +
                               QStringLiteral("\" 已存在,请重新输入."));
    ui->_name->setFocus();
    return false;
  }
  QTreeWidget *list = ui->_RzListView;
  if (list->topLevelItemCount() == 0) {
    Dialogs::Warning(this, QStringLiteral("请添加歌曲."));
    return false;
  }
  QList<TSongEntry> entries;
  entries.reserve(list->topLevelItemCount());
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *row = list->topLevelItem(i);
    entries.append({Editors::RowId(row), row->text(1), row->text(2), row->text(2) + row->text(1)});
  }
  int saved = 0;
  if (!Editors::Guarded(
          this, [&] { saved = Schedule().SaveSongList(id, name, entries, FRemoved, FReordered); }))
    return false;
  SetTag(this, saved);
  for (int i = 0; i < entries.size(); ++i)
    list->topLevelItem(i)->setData(0, Editors::kIdRole, entries[i].Id);
  FRemoved.clear();
  FReordered = false;
  Dialogs::Info(this, QStringLiteral("保存完成，请确定."));
  FUnsaved = false;
  return true;
}

void TfrmFormMList::RzToolButton1Click() { Save(); }

void TfrmFormMList::RzToolButton2Click() { close(); }

void TfrmFormMList::reject() { close(); }

void TfrmFormMList::closeEvent(QCloseEvent *e) {
  if (FUnsaved && Dialogs::Ask(this, QStringLiteral("数据已被修改,是否保存?"))) {
    Save();
    e->ignore();
    return;
  }
  FUnsaved = false;
  e->accept();
  QDialog::reject();
}

void TfrmFormMList::N1Click() { ui->_RzListView->selectAll(); }

void TfrmFormMList::O1Click() {
  const QList<QTreeWidgetItem *> rows = Editors::SelectedRows(ui->_RzListView);
  if (rows.isEmpty()) return;
  ShellOpen(QUrl::fromLocalFile(rows.first()->text(2)));
}

void TfrmFormMList::dragEnterEvent(QDragEnterEvent *e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfrmFormMList::dropEvent(QDropEvent *e) {
  QStringList paths;
  for (const QUrl &u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  const QStringList files = Editors::AudioFilesOf(paths);
  if (files.isEmpty()) return;
  AddFiles(files);
  e->acceptProposedAction();
}
