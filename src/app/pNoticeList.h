#pragma once
// The notice list: what failed during unattended play, opened from the status bar's button
// (which shows the count). It never waits for a click: it is a window beside the main one.
#include <QDialog>
#include <memory>

class TNotices;
namespace Ui {
class TfrmNoticeList;
}

class TfrmNoticeList : public QDialog {
  Q_OBJECT
public:
  TfrmNoticeList(TNotices &notices, QWidget *parent = nullptr);
  ~TfrmNoticeList() override;

private:
  std::unique_ptr<Ui::TfrmNoticeList> ui;
};
