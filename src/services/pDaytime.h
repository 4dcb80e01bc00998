#pragma once
// The Daytime client (RFC 867) and the reply's fixed columns. Fetch blocks its thread, for a
// bounded time: it runs on a worker, never on the window thread.
#include <QDateTime>
#include <QString>

namespace Daytime {
// A public Daytime server of a national time service whose reply has the fixed columns.
inline const QString kDefaultHost = QStringLiteral("time.nist.gov");
inline constexpr quint16 kPort = 13;
inline constexpr int kConnectTimeoutMs = 3000; // name look-up and connection
inline constexpr int kReadTimeoutMs = 4000;    // the whole reply, until the server closes
// A Daytime reply is one line of some fifty characters; anything longer is not a reply.
inline constexpr qint64 kMaxReplyBytes = 1024;

struct TServer {
  QString Host;
  quint16 Port = kPort;
};
// The server of a setting; the default server for an empty one. False for a setting that is
// not a host name or address with an optional port.
bool ParseServer(const QString &setting, TServer *server);
// The server of the settings, "host" or "host:port" (port 13 when none is given).
QString ServerSetting();

// Failure of a fetch: which step went wrong, for the message.
enum class TFailure { None, Connect, Read, TooLong, TimedOut };
struct TFetch {
  TFailure Failure = TFailure::None;
  QString Text;  // the reply, trimmed of blanks and line breaks at both ends
  QString Error; // the socket's error text on failure
};
// Connects, reads until the server closes, and returns the trimmed text.
TFetch Fetch(const TServer &server, int connectMs = kConnectTimeoutMs, int readMs = kReadTimeoutMs);

// Cuts the date and UTC time out of a trimmed reply by the fixed columns: year within the
// century (7-8), month (10-11), day (13-14), hour (16-17), minute (19-20), second (22-23)
// and the milliseconds (32-34). False when the reply is too short, a field is not a number
// (leading blanks allowed) or the date or time does not exist.
bool Parse(const QString &reply, QDateTime *utc);
} // namespace Daytime
