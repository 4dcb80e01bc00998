/*
 * Keeps the notices as a flat list model: Add appends at the end between the insert calls the
 * views need, Clear resets the model, and data formats each row for display.
 */
#include "station/pNotices.h"

#include "platform/pClock.h"

void TNotices::Add(const QString &text, const QString &detail) {
  // Only the newest notice is compared: the same text and detail twice in a row add nothing, but
  // an equal notice further back is added again.
  if (!FNotices.isEmpty() && FNotices.constLast().Text == text &&
      FNotices.constLast().Detail == detail)
    return;
  // At the bound the oldest row is removed first, so the list never holds more than kMaxNotices
  // rows.
  if (FNotices.size() >= kMaxNotices) {
    beginRemoveRows({}, 0, 0);
    FNotices.removeFirst();
    endRemoveRows();
  }
  const int row = int(FNotices.size());
  beginInsertRows({}, row, row);
  FNotices << TNotice{Clock::now().toMSecsSinceEpoch(), text, detail};
  endInsertRows();
  emit Added(FNotices.constLast());
  emit CountChanged(Count());
}

void TNotices::Clear() {
  if (FNotices.isEmpty()) return;
  beginResetModel();
  FNotices.clear();
  endResetModel();
  emit CountChanged(0);
}

int TNotices::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(FNotices.size());
}

QVariant TNotices::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= FNotices.size()) return {};
  const TNotice &n = FNotices.at(index.row());
  switch (role) {
  case Qt::DisplayRole:
    // Local month-day and time, then two spaces, then the text.
    return QDateTime::fromMSecsSinceEpoch(n.AtMs).toLocalTime().toString(
               QStringLiteral("MM-dd hh:mm:ss  ")) +
           n.Text;
  case Qt::ToolTipRole:
  case DetailRole:
    // An empty detail gives no tooltip.
    return n.Detail.isEmpty() ? QVariant() : QVariant(n.Detail);
  case AtRole:
    return n.AtMs;
  default:
    return {};
  }
}
