#pragma once
// The placeholders of announcement texts. Before each repetition a text is filled in from
// the date and time of that moment, in this order, every occurrence, letter case as given:
//   "<datetime>"  yyyy-mm-dd hh:nn:ss
//   "<date>"      yyyy-mm-dd
//   "<time>"      hh:nn:ss
//   "<timehhnn>"  hh:nn
// Any other text in angle brackets is left as it is.
#include <QDateTime>
#include <QString>

QString FillPlaceholders(const QString &text, const QDateTime &now);
