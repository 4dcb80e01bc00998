/*
 * Shows the station's notice model in a modeless list that scrolls to each new notice. Clear
 * empties the model, and Close only hides the window, so it can be shown again.
 */
#include "app/pNoticeList.h"

#include "station/pNotices.h"
#include "ui_pNoticeList.h"

TfrmNoticeList::TfrmNoticeList(TNotices &notices, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmNoticeList>()) {
  ui->setupUi(this);
  setModal(false);
  // The view uses the notice model directly, so the notices must outlive this window.
  ui->_List->setModel(&notices);
  connect(&notices, &QAbstractItemModel::rowsInserted, ui->_List, &QListView::scrollToBottom);
  connect(ui->_Clear, &QPushButton::clicked, &notices, &TNotices::Clear);
  connect(ui->_Close, &QPushButton::clicked, this, &QDialog::hide);
}

TfrmNoticeList::~TfrmNoticeList() = default;
