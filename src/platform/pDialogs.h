#pragma once
// Message boxes and file and folder dialogs, each one function, so that tests can answer
// them by script instead of a person.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace Dialogs {
enum class Icon { Information, Warning, Question, Error };

struct TMessage {
  QString Text;
  QString Title;
  Icon Kind = Icon::Information;
  QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
};

// Shows a modal message box; returns the button pressed. With a script installed the script
// answers instead and nothing is shown.
QMessageBox::StandardButton MessageBox(QWidget *parent, const QString &text, const QString &title,
                                       Icon icon,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// The common forms: "提示" with the information / warning icon, Yes/No question.
void Info(QWidget *parent, const QString &text);
void Warning(QWidget *parent, const QString &text);
bool Ask(QWidget *parent, const QString &text);

// File dialogs; empty result = cancelled.
QString OpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter);
QStringList OpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                          const QString &filter);
QString SaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                     const QString &filter);
QString FolderName(QWidget *parent, const QString &caption, const QString &dir);

// --- for tests ---
using MessageScript = std::function<QMessageBox::StandardButton(const TMessage &)>;
using FileScript = std::function<QStringList(const QString &caption)>;
void SetMessageScript(MessageScript script); // empty function: real dialogs again
void SetFileScript(FileScript script);
// Every message shown (or answered by script) since the last ClearLog, for tests.
const QList<TMessage> &Log();
void ClearLog();
} // namespace Dialogs
