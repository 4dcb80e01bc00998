/*
 * A password prompt kept as one dialog per parent. Instance returns the parent's direct child
 * found by object name, or creates one. Each showing empties and focuses the field. The first
 * button accepts only when CheckStoredPassword approves the typed text; otherwise a warning leaves
 * the dialog open with the text selected.
 */
#include "services/pCheckPassword.h"
#include "ui_pCheckPassword.h"

#include "platform/pDialogs.h"
#include "services/pPassword.h"

TfrmCheckPassword::TfrmCheckPassword(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmCheckPassword>()) {
  ui->setupUi(this);
  // Instance looks children up by this name, so renaming it makes every call build a new dialog.
  setObjectName(QStringLiteral("frmCheckPassword"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  ui->_password->setMaxLength(kMaxPasswordLength);
  connect(ui->RzButton1, &QPushButton::clicked, this, &TfrmCheckPassword::RzButton1Click);
  connect(ui->RzButton2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCheckPassword::~TfrmCheckPassword() = default;

TfrmCheckPassword &TfrmCheckPassword::Instance(QWidget *parent) {
  auto *w = parent ? parent->findChild<TfrmCheckPassword *>(QStringLiteral("frmCheckPassword"),
                                                            Qt::FindDirectChildrenOnly)
                   : nullptr;
  // With a null parent nothing is searched, so each call makes a new, unowned dialog.
  if (!w) w = new TfrmCheckPassword(parent);
  return *w;
}

void TfrmCheckPassword::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  // Clearing on every show keeps an earlier attempt from reappearing in the reused dialog.
  ui->_password->clear();
  ui->_password->setFocus();
}

void TfrmCheckPassword::RzButton1Click() {
  if (CheckStoredPassword(ui->_password->text())) {
    accept();
    return;
  }
  Dialogs::Warning(this, QStringLiteral("密码不正确，请重新输入."));
  // Selecting the wrong text lets the next keystrokes replace it.
  ui->_password->selectAll();
  ui->_password->setFocus();
}
