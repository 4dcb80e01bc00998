#pragma once
// The notices of unattended play: what failed while nobody was watching (a file that cannot
// be played, the sound output lost, the speech engine unusable). No failure of a scheduled
// item waits for a click: each is kept here, newest last, for the window's notice list and
// its count on the status bar; the headless face prints them. The list is bounded: past
// kMaxNotices the oldest go.
#include <QAbstractListModel>
#include <QList>
#include <QString>

struct TNotice {
  qint64 AtMs = 0; // wall clock, ms since the epoch
  QString Text;    // what the operator reads (Chinese)
  QString Detail;  // the original text of the failing part, when there is one
};

class TNotices : public QAbstractListModel {
  Q_OBJECT
public:
  static constexpr int kMaxNotices = 500;
  enum Roles { DetailRole = Qt::UserRole + 1, AtRole };

  using QAbstractListModel::QAbstractListModel;

  // A new notice now; one equal to the newest is counted once.
  void Add(const QString &text, const QString &detail = {});
  void Clear();
  int Count() const { return int(FNotices.size()); }
  const TNotice &At(int i) const { return FNotices.at(i); }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

signals:
  void CountChanged(int count);
  void Added(const TNotice &notice);

private:
  QList<TNotice> FNotices;
};
