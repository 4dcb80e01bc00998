#pragma once
// The placeholders of announcement texts. Before each repetition a text is filled in from
// the date and time of that moment, in this order, every occurrence:
//   "<datetime>"  yyyy-mm-dd hh:nn:ss
//   "<date>"      yyyy-mm-dd
//   "<time>"      hh:nn:ss
//   "<timehhnn>"  hh:nn
// A placeholder's name is matched in any letter case ("<DATE>", "<TimeHHNN>"): an operator who
// wrote it in capitals plainly meant the placeholder, and reading it out letter by letter
// helps nobody. Only these exact names count: any other text in angle brackets ("<dates>",
// "< date >", "<b>") is left as it is.
#include <QDateTime>
#include <QString>

QString FillPlaceholders(const QString &text, const QDateTime &now);
