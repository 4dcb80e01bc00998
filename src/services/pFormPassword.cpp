/*
 * Dialog that sets a new password. Each time it is shown, it clears the three fields and uses the
 * stored password's state to decide whether the old password must be typed. The OK handler then
 * checks the old password, compares the two new entries and stores the new one. Instance keeps one
 * dialog per parent and finds it again by its object name.
 */
#include "services/pFormPassword.h"
#include "ui_pFormPassword.h"

#include "platform/pDialogs.h"
#include "services/pPassword.h"

TfrmPassword::TfrmPassword(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmPassword>()) {
  ui->setupUi(this);
  // Instance searches for exactly this name, so the two must stay equal.
  setObjectName(QStringLiteral("frmPassword"));
  // The same limit that StoredPasswordState uses to accept a plain-text stored value.
  for (QLineEdit *e : {ui->_oldpassword, ui->_newpassword, ui->_newpassword1})
    e->setMaxLength(kMaxPasswordLength);
  // Enter moves to the next field.
  connect(ui->_oldpassword, &QLineEdit::returnPressed, ui->_newpassword,
          qOverload<>(&QWidget::setFocus));
  connect(ui->_newpassword, &QLineEdit::returnPressed, ui->_newpassword1,
          qOverload<>(&QWidget::setFocus));
  // Enter in the confirmation field moves focus to OK but does not press it.
  connect(ui->_newpassword1, &QLineEdit::returnPressed, ui->RzButton1,
          qOverload<>(&QWidget::setFocus));
  connect(ui->RzButton1, &QPushButton::clicked, this, &TfrmPassword::RzButton1Click);
  connect(ui->RzButton2, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmPassword::~TfrmPassword() = default;

TfrmPassword &TfrmPassword::Instance(QWidget *parent) {
  auto *w = parent ? parent->findChild<TfrmPassword *>(QStringLiteral("frmPassword"),
                                                       Qt::FindDirectChildrenOnly)
                   : nullptr;
  // The dialog is created as a direct child of parent, so later calls find it; with a null parent
  // no search is done and a new dialog is made.
  if (!w) w = new TfrmPassword(parent);
  return *w;
}

void TfrmPassword::showEvent(QShowEvent *e) {
  QDialog::showEvent(e);
  // Cleared on every show, so text typed the last time is not left in the fields.
  ui->_oldpassword->clear();
  ui->_newpassword->clear();
  ui->_newpassword1->clear();
  // With no valid password stored there is no old one to give: the window says why.
  const QString notice = PasswordStateNotice(StoredPasswordState());
  ui->_oldpassword->setEnabled(notice.isEmpty());
  ui->_oldpassword->setPlaceholderText(notice.isEmpty() ? QString()
                                                        : QStringLiteral("无需输入: ") + notice);
  ui->_oldpassword->setToolTip(ui->_oldpassword->placeholderText());
  (notice.isEmpty() ? ui->_oldpassword : ui->_newpassword)->setFocus();
}

void TfrmPassword::RzButton1Click() {
  const TPasswordState state = StoredPasswordState();
  // Only None and Valid require the old password. None's stored value is empty, so an empty old
  // field passes. Missing, Invalid and Unreadable skip the check, matching the field that
  // showEvent disables.
  const bool oldNeeded = state == TPasswordState::None || state == TPasswordState::Valid;
  if (oldNeeded && !CheckStoredPassword(ui->_oldpassword->text())) {
    Dialogs::Warning(this, QStringLiteral("请输入正确的原密码."));
    ui->_oldpassword->selectAll();
    ui->_oldpassword->setFocus();
    return;
  }
  if (ui->_newpassword->text() != ui->_newpassword1->text()) {
    Dialogs::Warning(this, QStringLiteral("新密码与确认新密码不一致，请重新输入."));
    ui->_newpassword1->selectAll();
    ui->_newpassword1->setFocus();
    return;
  }
  // An empty new password is stored as the empty value, which removes the protection.
  if (QString error; !StorePassword(ui->_newpassword->text(), &error)) {
    Dialogs::Warning(this, QStringLiteral("无法保存密码: ") + error);
    return;
  }
  Dialogs::Info(this, QStringLiteral("完成密码设置，请牢记新密码"));
  accept();
}
