#include "voice/pShowContent.h"

#include "common/pPublic.h"
#include "platform/pDialogs.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QToolButton *ToolButton(QWidget *parent, const char *name, const QString &caption,
                        QStyle::StandardPixmap icon, const QString &hint = {}) {
  auto *b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(caption);
  b->setIcon(QApplication::style()->standardIcon(icon));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

QPointer<TfrmShowContent> gInstance;
} // namespace

void TfrmShowContent::InsertValue(QPlainTextEdit *memo, const QString &text) {
  memo->setFocus();
  QTextCursor cursor = memo->textCursor();
  const int at = cursor.selectionStart();
  cursor.clearSelection();
  cursor.setPosition(at);
  cursor.insertText(text);
  memo->setTextCursor(cursor); // caret right after the inserted text, nothing selected
}

TfrmShowContent::TfrmShowContent(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmShowContent"));
  setWindowTitle(QStringLiteral("查看编辑语音播报内容"));
  setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
  setWindowModality(Qt::ApplicationModal);

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  RzToolbar1 = new QToolBar(this);
  RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
  RzToolButton1 =
      ToolButton(RzToolbar1, "RzToolButton1", QStringLiteral("保存"), QStyle::SP_DialogSaveButton);
  RzToolButton3 = ToolButton(RzToolbar1, "RzToolButton3", QStringLiteral("插入日期"),
                             QStyle::SP_FileDialogDetailedView);
  RzToolButton4 = ToolButton(RzToolbar1, "RzToolButton4", QStringLiteral("插入时间"),
                             QStyle::SP_FileDialogInfoView, QStringLiteral("hh:nn:ss"));
  RzToolButton6 = ToolButton(RzToolbar1, "RzToolButton6", QStringLiteral("插入时间(1)"),
                             QStyle::SP_FileDialogInfoView, QStringLiteral("hh:nn"));
  RzToolButton5 = ToolButton(RzToolbar1, "RzToolButton5", QStringLiteral("插入日期时间"),
                             QStyle::SP_FileDialogContentsView);
  RzToolButton2 =
      ToolButton(RzToolbar1, "RzToolButton2", QStringLiteral("关闭"), QStyle::SP_DialogCloseButton);
  RzToolbar1->addWidget(RzToolButton1);
  RzToolbar1->addSeparator();
  for (QToolButton *b : {RzToolButton3, RzToolButton4, RzToolButton6, RzToolButton5})
    RzToolbar1->addWidget(b);
  RzToolbar1->addSeparator();
  RzToolbar1->addWidget(RzToolButton2);
  RzToolbar1->setStyleSheet(
      QStringLiteral("QToolButton:hover { background-color: rgb(185,200,229); border: 1px solid "
                     "rgb(48,93,184); }"));
  root->addWidget(RzToolbar1);

  _contenttext = new QPlainTextEdit(this);
  _contenttext->setObjectName(QStringLiteral("_contenttext"));
  root->addWidget(_contenttext, 1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(true);
  StatusPanel = new QLabel(StatusBar1);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setMinimumWidth(50);
  StatusPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusBar1->addWidget(StatusPanel, 1);
  root->addWidget(StatusBar1);
  resize(620, 420);

  connect(RzToolButton1, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton1Click);
  connect(RzToolButton2, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton2Click);
  connect(RzToolButton3, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton3Click);
  connect(RzToolButton4, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton4Click);
  connect(RzToolButton5, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton5Click);
  connect(RzToolButton6, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton6Click);
}

TfrmShowContent &TfrmShowContent::Instance(QWidget *parent) {
  if (!gInstance) gInstance = new TfrmShowContent(parent ? parent : QApplication::activeWindow());
  return *gInstance;
}

bool TfrmShowContent::OpenFile(const QString &path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  TTextFile file;
  QString error;
  if (!ReadTextFile(path, file, &error)) {
    Dialogs::MessageBox(this, error, AppTitle.isEmpty() ? kAppTitle : AppTitle,
                        Dialogs::Icon::Error);
    return false;
  }
  FFile = file;
  StatusPanel->setText(path);
  _contenttext->clear();
  _contenttext->setPlainText(file.Text);
  return true;
}

int TfrmShowContent::Execute() { return exec(); }

QString TfrmShowContent::FileName() const { return StatusPanel->text(); }

void TfrmShowContent::RzToolButton1Click() {
  // Every line ends with a line break, the last one too.
  TTextFile file = FFile;
  file.Text = _contenttext->toPlainText();
  if (!file.Text.isEmpty() && !file.Text.endsWith(QLatin1Char('\n')))
    file.Text += QLatin1Char('\n');
  QString error;
  if (!WriteTextFile(FileName(), file, &error)) {
    Dialogs::MessageBox(this, error, AppTitle.isEmpty() ? kAppTitle : AppTitle,
                        Dialogs::Icon::Error);
    return;
  }
  Dialogs::Info(this, QStringLiteral("完成保存，请确认"));
}

void TfrmShowContent::RzToolButton2Click() { close(); }
void TfrmShowContent::RzToolButton3Click() { InsertValue(_contenttext, QStringLiteral("<date>")); }
void TfrmShowContent::RzToolButton4Click() { InsertValue(_contenttext, QStringLiteral("<time>")); }
void TfrmShowContent::RzToolButton5Click() {
  InsertValue(_contenttext, QStringLiteral("<datetime>"));
}
void TfrmShowContent::RzToolButton6Click() {
  InsertValue(_contenttext, QStringLiteral("<timehhnn>"));
}
