#pragma once
// TfrmGroupModi: the name dialog of a play sheet. Tag 0 adds a play sheet; any other tag is
// the id of the play sheet being renamed. Returns Accepted only after a successful write.
#include <QDialog>
#include <memory>

namespace Ui {
class TfrmGroupModi;
}

class TfrmGroupModi : public QDialog {
  Q_OBJECT
public:
  explicit TfrmGroupModi(QWidget *parent = nullptr);
  ~TfrmGroupModi() override;
  // Caption, name box and tag, as the manager sets them before showing the dialog.
  void Prepare(const QString &caption, const QString &name, int tag);

  void _OKClick();
  void _CancleClick();

protected:
  void showEvent(QShowEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::unique_ptr<Ui::TfrmGroupModi> ui;
};
