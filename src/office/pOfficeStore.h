#pragma once
// The office's own SQLite file: every site's last status and every as-run row the sites sent
// (each kept once, by its id), the sequence number of the office's signed messages, and the
// bundles it published (for a rollback).
#include "common/pPlayEvent.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

class TOfficeStore {
public:
  TOfficeStore();
  ~TOfficeStore();
  TOfficeStore(const TOfficeStore &) = delete;
  TOfficeStore &operator=(const TOfficeStore &) = delete;

  bool Open(const QString &path, QString *error);
  // A status message as received (the newest per site is kept).
  bool AddStatus(const QString &site, const QJsonObject &status, qint64 receivedMs);
  // An as-run row; a row whose id is already stored is not stored again. False when it is not
  // a row (no id) or cannot be stored.
  bool AddRow(const QString &site, const QJsonObject &row);
  struct TStatus {
    QString Site;
    QJsonObject Status;
    qint64 ReceivedMs = 0;
  };
  QList<TStatus> Statuses() const;
  // The rows of one site on one local calendar day, oldest first.
  QList<TPlayEvent> Rows(const QString &site, const QDate &day) const;
  int RowCount(const QString &site) const;
  // The next sequence number of a signed message: larger than every one used before and not
  // smaller than nowMs (so that a new store carries on above an old one's numbers).
  qint64 NextSeq(qint64 nowMs);
  // A bundle's manifest body as the broker took it for group.
  bool AddPublished(const QString &group, qint64 seq, const QJsonObject &body);
  // The manifest body published for group before the last one; empty when there is none.
  QJsonObject PreviousPublished(const QString &group) const;

private:
  QString FConnection;
};
