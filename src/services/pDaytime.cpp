/*
 * Turns a time-server setting into a host and port, fetches a Daytime reply over TCP within
 * bounded waits, and cuts a UTC date and time out of the reply's fixed columns. ParseServer checks
 * the text the settings window stores. Fetch blocks its thread and returns the trimmed reply or a
 * failure kind with its message. Parse then reads that trimmed Text.
 */
#include "services/pDaytime.h"

#include "data/pSettings.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>

namespace Daytime {

bool ParseServer(const QString &setting, TServer *server) {
  const QString text = setting.trimmed();
  if (text.isEmpty()) {
    *server = {kDefaultHost, kPort};
    return true;
  }
  // The scheme prefix makes QUrl read the text as an authority, so "host" and "host:port" parse; a
  // path, user info, query or fragment means more than a server was typed, e.g.
  // "time.example.cn/x" is refused.
  const QUrl url(QStringLiteral("daytime://") + text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
    return false;
  // port(kPort) gives 13 when no port is written; a written port outside 1..65535 is refused.
  const int port = url.port(kPort);
  if (port <= 0 || port > 65535) return false;
  *server = {url.host(), quint16(port)};
  return true;
}

QString ServerSetting() { return Settings().TimeServer(); }

TFetch Fetch(const TServer &server, int connectMs, int readMs) {
  TFetch result;
  QTcpSocket socket;
  // Read-only, as the Daytime server only sends and the client sends nothing.
  socket.connectToHost(server.Host, server.Port, QIODevice::ReadOnly);
  if (!socket.waitForConnected(connectMs)) {
    result.Failure = TFailure::Connect;
    result.Error = socket.error() == QAbstractSocket::SocketTimeoutError
                       ? QStringLiteral("连接超时")
                       : socket.errorString();
    socket.abort();
    return result;
  }
  QByteArray data;
  QDeadlineTimer deadline(readMs);
  for (;;) {
    // Asks for at most one byte past the limit, so an over-long reply is seen while holding
    // kMaxReplyBytes + 1 bytes: with 1000 held, up to 25 more are read.
    data += socket.read(kMaxReplyBytes + 1 - data.size());
    if (data.size() > kMaxReplyBytes) {
      result.Failure = TFailure::TooLong;
      result.Error = QStringLiteral("回复超过 %1 字节").arg(kMaxReplyBytes);
      socket.abort();
      return result;
    }
    // The normal end: the server has closed and everything it sent has been read.
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) break;
    if (deadline.hasExpired()) {
      result.Failure = TFailure::TimedOut;
      result.Error = QStringLiteral("读取超时");
      socket.abort();
      return result;
    }
    // The deadline was checked just above, yet its remaining time can be 0 ms; waiting at least 1
    // ms keeps the loop from spinning.
    if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) &&
        socket.bytesAvailable() == 0) {
      // A close by the server ends the read as a success; a timeout of this short wait only loops
      // back to the deadline check.
      if (socket.error() == QAbstractSocket::RemoteHostClosedError ||
          socket.state() != QAbstractSocket::ConnectedState)
        break;
      if (socket.error() != QAbstractSocket::SocketTimeoutError) {
        result.Failure = TFailure::Read;
        result.Error = socket.errorString();
        socket.abort();
        return result;
      }
    }
  }
  // Latin-1 maps each byte to one character, so the columns Parse counts are byte positions.
  result.Text = QString::fromLatin1(data).trimmed();
  return result;
}

namespace {
// A field: leading blanks, then at least one decimal digit and nothing else.
bool Field(const QString &reply, int column, int width, int *value) {
  // Columns are 1-based: column 7, width 2 takes indices 6 and 7; a reply too short for the field
  // yields a shorter text and false.
  const QString text = reply.mid(column - 1, width);
  if (text.size() != width) return false;
  int i = 0;
  while (i < text.size() && text.at(i) == QLatin1Char(' '))
    ++i;
  // A field of blanks only is not a number.
  if (i == text.size()) return false;
  int v = 0;
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    v = v * 10 + (c.unicode() - '0');
  }
  *value = v;
  return true;
}
} // namespace

bool Parse(const QString &reply, QDateTime *utc) {
  int year, month, day, hour, minute, second, ms;
  if (!Field(reply, 7, 2, &year) || !Field(reply, 10, 2, &month) || !Field(reply, 13, 2, &day) ||
      !Field(reply, 16, 2, &hour) || !Field(reply, 19, 2, &minute) ||
      !Field(reply, 22, 2, &second) || !Field(reply, 32, 3, &ms))
    return false;
  // The year is within the century: "14" gives 2014; QDate and QTime reject values such as 31
  // February or hour 25.
  const QDate date(year + 2000, month, day);
  const QTime time(hour, minute, second, ms);
  if (!date.isValid() || !time.isValid()) return false;
  *utc = QDateTime(date, time, Qt::UTC);
  return true;
}

} // namespace Daytime
