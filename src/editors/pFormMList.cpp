/*
 * Edits one song list in a dialog. Prepare sets the caption, the name and the tag (the id, 0 for a
 * new list), decides whether the list is read-only, and has RefreshData read the entries on a
 * thread into the TSongListModel the tree view shows. Adding by dialog or drop, removing and
 * moving all pass MayChange, which refuses silently while loading and with a warning for an office
 * list; each change sets FEdited and FUnsaved, removals gather into FRemoved and moves set
 * FReordered. Save checks the name and the entries and writes them all at once through Schedule.
 * FLoadSeq numbers the reads so that a late one is dropped.
 */
#include "editors/pFormMList.h"
#include "ui_pFormMList.h"

#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pOfficeBundle.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "editors/pSongListModel.h"
#include "platform/pDialogs.h"
#include "platform/pListView.h"
#include "platform/pShell.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QThread>
#include <algorithm>
#include <memory>

namespace {
// Appended to the caption and the name of a song list that came from the office.
const QString kOfficeMark = QStringLiteral("(集中管理)");
} // namespace

TfrmFormMList::TfrmFormMList(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmFormMList>()) {
  ui->setupUi(this);
  setAcceptDrops(true);
  FModel = new TSongListModel(this);
  ui->_RzListView->setModel(FModel);
  new TElidingDelegate(ui->_RzListView);
  ui->_RzListView->setColumnWidth(0, 70);
  ui->_RzListView->setColumnWidth(1, 240);
  // Makes one context-menu action owned by the dialog, names it so it can be found by object name,
  // wires it to its handler and adds it to the list view's actions.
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
  // A step of -1 moves the selected block up one row; +1 moves it down one row.
  connect(ui->_MoveUp, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
  connect(ui->_MoveDown, &QToolButton::clicked, this, [this] { MoveSelected(1); });
  // textEdited fires only on typing, not on setText, so the name Prepare puts in the field does
  // not count as a change.
  connect(ui->_name, &QLineEdit::textEdited, this, &TfrmFormMList::Changed);
}

// RefreshData parents every reader thread to the dialog, so this finds each read not yet finished
// and waits up to 10 seconds for each one.
TfrmFormMList::~TfrmFormMList() {
  // A read still under way is the editor's: it ends before the editor goes (bounded by the
  // database's busy timeout).
  for (QThread *reader : findChildren<QThread *>(Qt::FindDirectChildrenOnly))
    reader->wait(10000);
}

void TfrmFormMList::Prepare(const QString &caption, const QString &name, int id) {
  // Suppose the old list's read carries seq 3. This makes it 4, RefreshData makes it 5, and when
  // read 3 finishes its handler sees 3 ≠ 5 and does nothing.
  ++FLoadSeq; // a read still under way for the list shown before is dropped
  FLoading = false;
  FReadOnly = false;
  // If the lookup does not complete, the flag keeps the false set just above.
  if (id != 0) Editors::Guarded(this, [&] { FReadOnly = IsOfficeSongList(id); });
  setWindowTitle(FReadOnly ? caption + kOfficeMark : caption);
  // The office mark only reaches a read-only field, and Save refuses office lists through
  // MayChange, so the mark is never stored as part of the name.
  ui->_name->setText(FReadOnly ? name + kOfficeMark : name);
  SetTag(this, id);
  FModel->SetEntries({});
  if (id != 0) RefreshData(id);
  // For an existing list RefreshData has set FLoading and shows a reading message, so the count
  // waits for the handler; a new list shows a count of 0 at once.
  if (!FLoading) ShowCount();
  ApplyReadOnly();
  // The flags are cleared last, so nothing done while preparing counts as an edit.
  FEdited = FUnsaved = FReordered = false;
  FRemoved.clear();
}

void TfrmFormMList::ApplyReadOnly() {
  // The close button, select all and open folder are not in the list below, so they stay usable
  // while loading and in an office list.
  ui->_name->setReadOnly(FReadOnly);
  // Nothing is changed or saved before the entries are in, nor ever in an office list.
  for (QWidget *w :
       {static_cast<QWidget *>(ui->_GroupAdmin), static_cast<QWidget *>(ui->RzToolButton3),
        static_cast<QWidget *>(ui->_MoveUp), static_cast<QWidget *>(ui->_MoveDown),
        static_cast<QWidget *>(ui->RzToolButton1)})
    w->setEnabled(!FReadOnly && !FLoading);
  setAcceptDrops(!FReadOnly);
}

bool TfrmFormMList::MayChange() {
  if (FLoading) return false; // the controls are off until the entries are in
  if (!FReadOnly) return true;
  Dialogs::Warning(
      this, QStringLiteral("该歌曲列表由集中管理下发,不能在本机修改,请在办公室修改后重新下发."));
  return false;
}

// The rows are sorted because selectedRows gives them in selection order. MoveSelected relies on
// the first and last row being the ends of the block.
QList<int> TfrmFormMList::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex &i : ui->_RzListView->selectionModel()->selectedRows())
    rows << i.row();
  std::sort(rows.begin(), rows.end());
  return rows;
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

// Save clears FUnsaved but never FEdited, so after a save the caller still sees that something
// changed.
void TfrmFormMList::Changed() { FEdited = FUnsaved = true; }

void TfrmFormMList::ShowCount() {
  ui->RzStatusBar1->setText(QStringLiteral("共 ") + QString::number(FModel->Count()) +
                            QStringLiteral(" 项"));
}

// The thread lambda touches only the shared TRead, the copied file path and the id, never the
// dialog. The handler reads the results on the dialog's thread through the same shared_ptr.
void TfrmFormMList::RefreshData(int id) {
  // Read on a thread of its own (this thread also runs the play clock, and a list of many
  // thousand files takes a while to read); the entries are shown with one reset when they
  // are in. A read for a list no longer shown is dropped.
  struct TRead {
    QList<TSongEntry> Entries;
    QString Error;
  };
  const quint64 seq = ++FLoadSeq;
  FLoading = true;
  FModel->SetEntries({});
  ApplyReadOnly();
  ui->RzStatusBar1->setText(QStringLiteral("正在读取..."));
  const auto read = std::make_shared<TRead>();
  const QString dbFile = ADOMain().FilePath;
  QThread *reader = QThread::create(
      [read, dbFile, id] { read->Entries = ReadSongEntries(dbFile, id, &read->Error); });
  // The dialog is the parent so its destructor can wait for the thread. deleteLater then frees the
  // thread once it has finished.
  reader->setParent(this);
  connect(reader, &QThread::finished, reader, &QObject::deleteLater);
  connect(reader, &QThread::finished, this, [this, read, seq] {
    if (seq != FLoadSeq) return;
    FLoading = false;
    // An error is reported, but whatever entries were read are still shown.
    if (!read->Error.isEmpty())
      Dialogs::MessageBox(this, QStringLiteral("ERR:") + read->Error, QStringLiteral("提示"),
                          Dialogs::Icon::Error);
    FModel->SetEntries(std::move(read->Entries));
    ShowCount();
    ApplyReadOnly();
    emit Loaded();
  });
  reader->start();
}

// With no files the count is refreshed but MayChange is never asked, so no read-only warning
// appears.
void TfrmFormMList::AddFiles(const QStringList &files) {
  if (!files.isEmpty()) {
    if (!MayChange()) return;
    Changed();
    QList<TSongEntry> entries;
    entries.reserve(files.size());
    for (const QString &f : files)
      entries << Editors::EntryOfFile(f);
    FModel->Append(entries);
  }
  ShowCount();
}

void TfrmFormMList::_GroupAdminClick() {
  if (!MayChange()) return;
  QString patterns = kAudioMasks;
  patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
  // If the masks were "*.mp3;*.wav", the label would show them as they are and the pattern part
  // would get "*.mp3 *.wav", because Qt separates a filter's patterns with spaces.
  const QString filter = QStringLiteral("常见音频文件)(%1) (%2)").arg(kAudioMasks, patterns);
  QStringList files = Dialogs::OpenFileNames(this, QStringLiteral("请选择"), {}, filter);
  // Entries that are not existing regular files are dropped before adding.
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const QString &f) { return !QFileInfo(f).isFile(); }),
              files.end());
  AddFiles(files);
}

void TfrmFormMList::RzToolButton3Click() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty() || !MayChange()) return;
  Changed();
  // Whatever Remove gives back for the removed rows is gathered here and handed to SaveSongList on
  // the next save.
  FRemoved << FModel->Remove(rows);
  ShowCount();
  // After a removal the current row goes back to the first row, if any row is left.
  if (FModel->Count() > 0) ui->_RzListView->setCurrentIndex(FModel->index(0, 0));
  ui->_RzListView->setFocus();
}

void TfrmFormMList::MoveSelected(int step) {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty() || !MayChange()) return;
  const int count = FModel->Count();
  const int first = rows.first();
  const int last = rows.last();
  // A block already at the top cannot go up and one at the bottom cannot go down; nothing changes
  // then and no edit is recorded.
  if ((step < 0 && first == 0) || (step > 0 && last == count - 1)) return;
  // Take the neighbour past the block and put it on the other side.
  if (step < 0)
    FModel->MoveRow(first - 1, last + 1);
  else
    FModel->MoveRow(last + 1, first);
  Changed();
  FReordered = true;
}

bool TfrmFormMList::Save() {
  if (!MayChange()) return false;
  const QString name = ui->_name->text().trimmed();
  if (name.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请输入歌曲列表名称."));
    ui->_name->setFocus();
    return false;
  }
  const int id = Tag(this);
  int count = 0;
  // If the lookup fails the save stops here; the error handling is left to Guarded.
  if (!Editors::Guarded(this, [&] { count = Schedule().CountSongListsNamed(name, id); }))
    return false;
  if (count != 0) {
    Dialogs::Warning(this, QStringLiteral("歌曲列表名称:\"") + name +
                               QStringLiteral("\" 已存在,请重新输入."));
    ui->_name->setFocus();
    return false;
  }
  if (FModel->Count() == 0) {
    Dialogs::Warning(this, QStringLiteral("请添加歌曲."));
    return false;
  }
  QList<TSongEntry> entries = FModel->Entries();
  for (TSongEntry &e : entries)
    e.FullPath = e.FilePath + e.FileName;
  int saved = 0;
  if (!Editors::Guarded(
          this, [&] { saved = Schedule().SaveSongList(id, name, entries, FRemoved, FReordered); }))
    return false;
  // The id SaveSongList returns becomes the tag, so the next save goes to the same list and not a
  // new one.
  SetTag(this, saved);
  FModel->SetIds(entries);
  FRemoved.clear();
  FReordered = false;
  Dialogs::Info(this, QStringLiteral("保存完成，请确定."));
  FUnsaved = false;
  return true;
}

void TfrmFormMList::RzToolButton1Click() { Save(); }

void TfrmFormMList::RzToolButton2Click() { close(); }

void TfrmFormMList::reject() { close(); }

// Answering yes saves but keeps the window open, even after a successful save; the next close
// finds FUnsaved false and closes. Answering no drops the changes.
void TfrmFormMList::closeEvent(QCloseEvent *e) {
  if (FUnsaved && Dialogs::Ask(this, QStringLiteral("数据已被修改,是否保存?"))) {
    Save();
    e->ignore();
    return;
  }
  FUnsaved = false;
  e->accept();
  // This calls the base reject directly because the override calls close(), which would come back
  // here.
  QDialog::reject();
}

void TfrmFormMList::N1Click() { ui->_RzListView->selectAll(); }

// This is allowed on office lists. It opens the folder of the first selected row only.
void TfrmFormMList::O1Click() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) return;
  ShellOpen(QUrl::fromLocalFile(FModel->Entry(rows.first()).FilePath));
}

void TfrmFormMList::dragEnterEvent(QDragEnterEvent *e) {
  if (!FReadOnly && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// Dropped paths go through Editors::AudioFilesOf; when none remain, the drop is not accepted.
void TfrmFormMList::dropEvent(QDropEvent *e) {
  if (FReadOnly) return;
  QStringList paths;
  for (const QUrl &u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  const QStringList files = Editors::AudioFilesOf(paths);
  if (files.isEmpty()) return;
  AddFiles(files);
  e->acceptProposedAction();
}
