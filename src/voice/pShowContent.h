#pragma once
// TfrmShowContent: the editor of an announcement's text file. Opens the file named by a
// voice item, lets the operator change the text and insert the placeholders at the caret,
// and saves it back in the encoding and line ending it was read with. The form is
// pShowContent.ui.
#include "common/pTextFile.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPlainTextEdit;

namespace Ui {
class TfrmShowContent;
}

class TfrmShowContent : public QDialog {
  Q_OBJECT
public:
  explicit TfrmShowContent(QWidget *parent = nullptr);
  ~TfrmShowContent() override;

  // The window of the process, made on first use as a child of parent (or of the active
  // window when none is given), so it is centred on it.
  static TfrmShowContent &Instance(QWidget *parent = nullptr);
  // Puts the path into the status panel and loads the file into the memo. False, with
  // nothing shown, when the file does not exist; false after an error message when it
  // exists but cannot be read.
  bool OpenFile(const QString &path);
  // Shows the window modally.
  int Execute();
  // The path in the status panel: where saving writes.
  QString FileName() const;
  // Inserts text into the memo at the caret (the start of any selection, which is kept and
  // no longer selected) and leaves the caret right after it.
  static void InsertValue(QPlainTextEdit *memo, const QString &text);

  // Handlers.
  void RzToolButton1Click(); // save
  void RzToolButton2Click(); // close
  void RzToolButton3Click(); // <date>
  void RzToolButton4Click(); // <time>
  void RzToolButton5Click(); // <datetime>
  void RzToolButton6Click(); // <timehhnn>

private:
  std::unique_ptr<Ui::TfrmShowContent> ui;
  QLabel *FStatusPanel = nullptr; // the status bar's one panel ("StatusPanel")
  TTextFile FFile;                // encoding and line ending of the file as it was read
};
