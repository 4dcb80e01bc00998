#pragma once
// TfrmMoveToGroup: copies every item of one play sheet (the tag) into another.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmMoveToGroup;
}

class TfrmMoveToGroup : public QDialog {
  Q_OBJECT
public:
  explicit TfrmMoveToGroup(QWidget *parent = nullptr);
  ~TfrmMoveToGroup() override;
  // Caption, label text and source play sheet, as the contents window sets them.
  void Prepare(const QString &caption, const QString &label, int source);

  void FormShow();
  void RzBitBtn1Click();
  void RzBitBtn2Click();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::unique_ptr<Ui::TfrmMoveToGroup> ui;
};
