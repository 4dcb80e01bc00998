/*
 * Adds or renames one play sheet: tag 0 adds a new sheet, and any other tag renames the sheet with
 * that id. The name is trimmed and must not be empty. Schedule().CountPlaySheetsNamed gets it
 * together with the tag, and any nonzero count refuses it. The dialog is accepted only when the
 * guarded write reports success, so the manager reloads its list only after a real change.
 */
#include "editors/pGroupModi.h"
#include "ui_pGroupModi.h"

#include "common/pPublic.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "platform/pDialogs.h"

#include <QKeyEvent>

TfrmGroupModi::TfrmGroupModi(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmGroupModi>()) {
  ui->setupUi(this);
  ui->_GroupName->installEventFilter(this);
  connect(ui->_OK, &QPushButton::clicked, this, &TfrmGroupModi::_OKClick);
  connect(ui->_Cancle, &QPushButton::clicked, this, &TfrmGroupModi::_CancleClick);
}

TfrmGroupModi::~TfrmGroupModi() = default;

void TfrmGroupModi::Prepare(const QString &caption, const QString &name, int tag) {
  setWindowTitle(caption);
  ui->_GroupName->setText(name);
  SetTag(this, tag);
}

void TfrmGroupModi::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  ui->_GroupName->setFocus();
}

// Enter in the name box moves on to "确认" and writes nothing by itself.
bool TfrmGroupModi::eventFilter(QObject *watched, QEvent *event) {
  // Enter is consumed here so it cannot press the default button from inside the name box; it only
  // moves the focus.
  if (watched == ui->_GroupName && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ui->_OK->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmGroupModi::_OKClick() {
  const QString name = ui->_GroupName->text().trimmed();
  if (name.isEmpty()) {
    Dialogs::Warning(this, QStringLiteral("请输入播放单名称."));
    ui->_GroupName->setFocus();
    return;
  }
  const int tag = Tag(this);
  int count = 0;
  // If the count query fails, the dialog stays open and nothing is written.
  if (!Editors::Guarded(this, [&] { count = Schedule().CountPlaySheetsNamed(name, tag); })) return;
  if (count > 0) {
    Dialogs::Warning(this, QStringLiteral("播放单名称:\"") + name +
                               QStringLiteral("\" 已存在,请重新输入."));
    ui->_GroupName->setFocus();
    return;
  }
  const bool written = Editors::Guarded(this, [&] {
    if (tag == 0)
      Schedule().AddPlaySheet(name);
    else
      Schedule().RenamePlaySheet(tag, name);
  });
  // On a failed write the dialog stays open with the name kept, so the user can try again or
  // cancel.
  if (written) accept();
}

void TfrmGroupModi::_CancleClick() { reject(); }
