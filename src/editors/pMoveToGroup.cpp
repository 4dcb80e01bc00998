/*
 * A dialog that copies every item of one play sheet into another sheet the user picks. Prepare
 * sets the caption, the label and the source sheet, which is kept as the dialog's tag. Each
 * showing refills the choice from the schedule, leaving out the source and the office's sheets.
 * The OK handler asks for confirmation, copies through the schedule and accepts only when Guarded
 * reports success; the other button rejects.
 */
#include "editors/pMoveToGroup.h"
#include "ui_pMoveToGroup.h"

#include "common/pPublic.h"
#include "data/pOfficeBundle.h"
#include "data/pSchedule.h"
#include "editors/pEditorsData.h"
#include "editors/pEditorsUi.h"
#include "platform/pDialogs.h"

TfrmMoveToGroup::TfrmMoveToGroup(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmMoveToGroup>()) {
  ui->setupUi(this);
  connect(ui->RzBitBtn1, &QPushButton::clicked, this, &TfrmMoveToGroup::RzBitBtn1Click);
  connect(ui->RzBitBtn2, &QPushButton::clicked, this, &TfrmMoveToGroup::RzBitBtn2Click);
}

TfrmMoveToGroup::~TfrmMoveToGroup() = default;

void TfrmMoveToGroup::Prepare(const QString &caption, const QString &label, int source) {
  setWindowTitle(caption);
  ui->_lblCaption->setText(label);
  SetTag(this, source);
  ui->_Group->setCurrentIndex(-1);
}

void TfrmMoveToGroup::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  FormShow();
}

void TfrmMoveToGroup::FormShow() {
  ui->_Group->clear();
  Editors::Guarded(this, [&] {
    // The office's sheets are changed only by the office.
    for (const TPlaySheet &s : Schedule().PlaySheets(false))
      if (s.Id != Tag(this) && !IsOfficeSheet(s.Id)) ui->_Group->addItem(s.Name, s.Id);
  });
  // With no sheet left to choose, the index stays -1, and RzBitBtn1Click then warns instead of
  // copying.
  ui->_Group->setCurrentIndex(ui->_Group->count() > 0 ? 0 : -1);
}

void TfrmMoveToGroup::RzBitBtn1Click() {
  if (ui->_Group->currentIndex() < 0) {
    Dialogs::Warning(this, QStringLiteral("请要将所选播放单内容复制到的播放单."));
    return;
  }
  const QString question = QStringLiteral("确定要") + ui->_lblCaption->text() +
                           ui->_Group->currentText() + QStringLiteral("\" 吗?");
  if (!Dialogs::Ask(this, question)) return;
  const int target = ui->_Group->currentData().toInt();
  if (!Editors::Guarded(this, [&] { Schedule().CopyPlaySheetItems(Tag(this), target); })) return;
  Dialogs::Info(this, QStringLiteral("完成播放单内容复制，请确认."));
  accept();
}

void TfrmMoveToGroup::RzBitBtn2Click() { reject(); }
