#pragma once
// TfrmAbout: the about box. A frameless white picture with a thin black border, the version
// and the maker's contact lines; a click on it or Ctrl+W closes it, and dragging its body
// moves it.
#include <QDialog>
#include <QPoint>
#include <memory>

namespace Ui {
class TfrmAbout;
}

// The maker's address for feedback (the "意见反馈" command and the about box).
inline const QString kMakerMail = QStringLiteral("feedback@marlune.example");

class TfrmAbout : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAbout(QWidget *parent = nullptr);
  ~TfrmAbout() override;

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  std::unique_ptr<Ui::TfrmAbout> ui;
  QPoint FDragOffset;
  bool FDragging = false;
};
