/*
 * Puts each modal message box and file dialog behind one function, with a test hook: when a script
 * is installed it answers instead, and nothing is shown. Every message, scripted or real, is
 * appended to a log first, so tests can check what would have been shown. A file script receives
 * only the caption and returns a list, and the single-result functions take its first entry or an
 * empty string.
 */
#include "platform/pDialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QWidget>

namespace Dialogs {
namespace {
MessageScript gMessageScript;
FileScript gFileScript;
QList<TMessage> gLog;

QMessageBox::Icon ToQt(Icon icon) {
  switch (icon) {
  case Icon::Information:
    return QMessageBox::Information;
  case Icon::Warning:
    return QMessageBox::Warning;
  case Icon::Question:
    return QMessageBox::Question;
  case Icon::Error:
    return QMessageBox::Critical;
  }
  // Reached only for a value outside the four enumerators.
  return QMessageBox::NoIcon;
}
} // namespace

QMessageBox::StandardButton MessageBox(QWidget *parent, const QString &text, const QString &title,
                                       Icon icon, QMessageBox::StandardButtons buttons) {
  const TMessage m{text, title, icon, buttons};
  // Logged before the script check, so the log fills in tests and in normal use alike; only
  // ClearLog empties it.
  gLog << m;
  if (gMessageScript) return gMessageScript(m);
  QMessageBox box(ToQt(icon), title, text, buttons, parent);
  // Yes becomes the default button whenever it is offered, so pressing Enter answers an Ask with
  // Yes.
  if (buttons & QMessageBox::Yes) box.setDefaultButton(QMessageBox::Yes);
  if (QAbstractButton *b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("是(&Y)"));
  if (QAbstractButton *b = box.button(QMessageBox::No)) b->setText(QStringLiteral("否(&N)"));
  if (QAbstractButton *b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("确定"));
  // exec returns the value of the pressed standard button, which is cast back to the enum.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void Info(QWidget *parent, const QString &text) {
  MessageBox(parent, text, QStringLiteral("提示"), Icon::Information);
}
void Warning(QWidget *parent, const QString &text) {
  MessageBox(parent, text, QStringLiteral("提示"), Icon::Warning);
}
bool Ask(QWidget *parent, const QString &text) {
  return MessageBox(parent, text, QStringLiteral("提示"), Icon::Question,
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Qt's own file dialog, not the desktop's: it speaks the program's Chinese (types, dates,
// buttons) on a desktop of any language.
constexpr QFileDialog::Options kOwnDialog = QFileDialog::DontUseNativeDialog;

QString OpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter) {
  // An empty script answer makes value(0) an empty string, which is the cancelled result.
  if (gFileScript) return gFileScript(caption).value(0);
  return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr, kOwnDialog);
}
QStringList OpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                          const QString &filter) {
  if (gFileScript) return gFileScript(caption);
  return QFileDialog::getOpenFileNames(parent, caption, dir, filter, nullptr, kOwnDialog);
}
QString SaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter) {
  if (gFileScript) return gFileScript(caption).value(0);
  return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, kOwnDialog);
}
QString FolderName(QWidget *parent, const QString &caption, const QString &dir) {
  if (gFileScript) return gFileScript(caption).value(0);
  return QFileDialog::getExistingDirectory(parent, caption, dir,
                                           QFileDialog::ShowDirsOnly | kOwnDialog);
}

void SetMessageScript(MessageScript script) { gMessageScript = std::move(script); }
void SetFileScript(FileScript script) { gFileScript = std::move(script); }
const QList<TMessage> &Log() { return gLog; }
void ClearLog() { gLog.clear(); }
} // namespace Dialogs
