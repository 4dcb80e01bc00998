/*
 * Builds the frameless about box. Clicks on the picture or any label arrive through eventFilter
 * and close it. A left press on the body records a drag offset that mouseMoveEvent follows. Each
 * showing refreshes the version text and recentres the box on its owner.
 */
#include "app/pAbout.h"

#include "common/pPublic.h"

#include "ui_pAbout.h"

#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(std::make_unique<Ui::TfrmAbout>()) {
  ui->setupUi(this);
  ui->lblMail->setText(QStringLiteral("意见反馈: ") + kMakerMail);
  // A click on the picture or on any label closes the box.
  for (QWidget *w : {static_cast<QWidget *>(ui->Image1), static_cast<QWidget *>(ui->lblProduct),
                     static_cast<QWidget *>(ui->_Version), static_cast<QWidget *>(ui->lblMail),
                     static_cast<QWidget *>(ui->lblCopyright)})
    w->installEventFilter(this);
  auto *closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
  connect(closeKey, &QShortcut::activated, this, &QDialog::accept);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::showEvent(QShowEvent *event) {
  ui->_Version->setText(QStringLiteral("版本：") + AppVersion);
  // Subtracting the box's own centre puts its middle on the owner's middle; without a parent it
  // keeps its position.
  if (QWidget *owner = parentWidget()) move(owner->frameGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void TfrmAbout::paintEvent(QPaintEvent *event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setPen(Qt::black);
  // The rectangle is shrunk by one pixel on the right and bottom so the border's last column and
  // row are drawn inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The body drags the window, as a title bar would.
void TfrmAbout::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    FDragging = true;
    // The offset keeps the grabbed point under the cursor while mouseMoveEvent moves the box.
    FDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QDialog::mousePressEvent(event);
}

void TfrmAbout::mouseMoveEvent(QMouseEvent *event) {
  if (FDragging && (event->buttons() & Qt::LeftButton))
    move(event->globalPosition().toPoint() - FDragOffset);
  QDialog::mouseMoveEvent(event);
}
