/*
 * Edits one announcement text file in a single shared window. Instance makes the window on first
 * use, OpenFile loads a file into the memo and puts its path in the status panel, and Execute
 * shows it. Saving writes to the path in that panel with the encoding and line ending kept from
 * the read, so a file should be opened before saving. The four insert buttons put a placeholder at
 * the caret through InsertValue.
 */
#include "voice/pShowContent.h"
#include "ui_pShowContent.h"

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
#include <QToolButton>

namespace {
// Null until the first Instance call; being a QPointer, it clears itself if the window is
// destroyed, and Instance then makes a new one.
QPointer<TfrmShowContent> gInstance;
} // namespace

void TfrmShowContent::InsertValue(QPlainTextEdit *memo, const QString &text) {
  // Focus goes back to the memo, so the caret shows there after a toolbar click.
  memo->setFocus();
  QTextCursor cursor = memo->textCursor();
  // selectionStart is the lower end whichever way the selection was dragged. With "b" selected in
  // "abc", inserting "<date>" gives "a<date>bc".
  const int at = cursor.selectionStart();
  cursor.clearSelection();
  cursor.setPosition(at);
  cursor.insertText(text);
  memo->setTextCursor(cursor); // caret right after the inserted text, nothing selected
}

TfrmShowContent::TfrmShowContent(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmShowContent>()) {
  ui->setupUi(this);
  setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
  setWindowModality(Qt::ApplicationModal);
  const auto icon = [this](QToolButton *b, QStyle::StandardPixmap p) {
    b->setIcon(style()->standardIcon(p));
  };
  icon(ui->RzToolButton1, QStyle::SP_DialogSaveButton);
  icon(ui->RzToolButton3, QStyle::SP_FileDialogDetailedView);
  icon(ui->RzToolButton4, QStyle::SP_FileDialogInfoView);
  icon(ui->RzToolButton6, QStyle::SP_FileDialogInfoView);
  icon(ui->RzToolButton5, QStyle::SP_FileDialogContentsView);
  icon(ui->RzToolButton2, QStyle::SP_DialogCloseButton);
  // The status bar's one panel: where the file is saved.
  FStatusPanel = new QLabel(ui->StatusBar1);
  FStatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  FStatusPanel->setMinimumWidth(50);
  FStatusPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ui->StatusBar1->addWidget(FStatusPanel, 1);

  connect(ui->RzToolButton1, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton1Click);
  connect(ui->RzToolButton2, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton2Click);
  connect(ui->RzToolButton3, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton3Click);
  connect(ui->RzToolButton4, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton4Click);
  connect(ui->RzToolButton5, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton5Click);
  connect(ui->RzToolButton6, &QToolButton::clicked, this, &TfrmShowContent::RzToolButton6Click);
}

TfrmShowContent::~TfrmShowContent() = default;

TfrmShowContent &TfrmShowContent::Instance(QWidget *parent) {
  // With no parent given and no active window, the window is made without a parent.
  if (!gInstance) gInstance = new TfrmShowContent(parent ? parent : QApplication::activeWindow());
  return *gInstance;
}

bool TfrmShowContent::OpenFile(const QString &path) {
  // A missing file or an empty path returns false with no message, leaving the memo and panel as
  // they were.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  TTextFile file;
  QString error;
  if (!ReadTextFile(path, file, &error)) {
    Dialogs::MessageBox(this, error, AppTitle.isEmpty() ? kAppTitle : AppTitle,
                        Dialogs::Icon::Error);
    return false;
  }
  // These are set only after a successful read, so a failed open keeps the earlier file's path,
  // text and encoding.
  FFile = file;
  FStatusPanel->setText(path);
  ui->_contenttext->clear();
  ui->_contenttext->setPlainText(file.Text);
  return true;
}

int TfrmShowContent::Execute() { return exec(); }

QString TfrmShowContent::FileName() const { return FStatusPanel->text(); }

void TfrmShowContent::RzToolButton1Click() {
  // Every line ends with a line break, the last one too.
  TTextFile file = FFile;
  file.Text = ui->_contenttext->toPlainText();
  // For example, "a\nb" is saved as "a\nb\n"; empty text stays empty.
  if (!file.Text.isEmpty() && !file.Text.endsWith(QLatin1Char('\n')))
    file.Text += QLatin1Char('\n');
  QString error;
  if (!WriteTextFile(FileName(), file, &error)) {
    Dialogs::MessageBox(this, error, AppTitle.isEmpty() ? kAppTitle : AppTitle,
                        Dialogs::Icon::Error);
    return;
  }
  // This confirmation appears only after a successful write.
  Dialogs::Info(this, QStringLiteral("完成保存，请确认"));
}

void TfrmShowContent::RzToolButton2Click() { close(); }
void TfrmShowContent::RzToolButton3Click() {
  InsertValue(ui->_contenttext, QStringLiteral("<date>"));
}
void TfrmShowContent::RzToolButton4Click() {
  InsertValue(ui->_contenttext, QStringLiteral("<time>"));
}
void TfrmShowContent::RzToolButton5Click() {
  InsertValue(ui->_contenttext, QStringLiteral("<datetime>"));
}
void TfrmShowContent::RzToolButton6Click() {
  InsertValue(ui->_contenttext, QStringLiteral("<timehhnn>"));
}
