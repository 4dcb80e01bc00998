/*
 * Turns a library's English error text into a Chinese sentence in two steps. Classify scans an
 * ordered pattern table for the first entry the text contains, ignoring case, and Sentence maps
 * the resulting kind to fixed wording. Chinese joins the two and hands back the original for empty
 * or already-Chinese texts and for texts of no known kind. Short does the same for the trimmed
 * first line only.
 */
#include "common/pErrorText.h"

#include <QList>

namespace ErrorText {
namespace {

// Pattern is a plain substring, not a wildcard or regular expression.
struct TEntry {
  const char *Pattern; // a part of the text, compared without case
  TKind Kind;
};

// The more particular texts come first: "pa_…: Connection refused" is the sound server, a bare
// "Connection refused" a network peer.
const TEntry kTable[] = {
    // PulseAudio (as GStreamer's pulsesink and libpulse word it)
    {"pa_context_connect", TKind::OutputUnavailable},
    {"pa_stream_", TKind::OutputUnavailable},
    {"pa_context_", TKind::OutputUnavailable},
    {"Connection terminated", TKind::OutputUnavailable},
    {"Failed to connect: ", TKind::OutputUnavailable},
    {"Could not open audio device", TKind::OutputUnavailable},
    {"Could not open resource for writing", TKind::OutputUnavailable},
    {"No such entity", TKind::OutputUnavailable},
    // GStreamer
    {"Could not determine type of stream", TKind::FormatUnknown},
    {"No decoder available", TKind::FormatUnknown},
    {"Your GStreamer installation is missing a plug-in", TKind::FormatUnknown},
    {"Stream doesn't contain enough data", TKind::FormatUnknown},
    {"This file is corrupt", TKind::FormatUnknown},
    {"This file is invalid", TKind::FormatUnknown},
    {"Could not demultiplex stream", TKind::FormatUnknown},
    {"Could not decode stream", TKind::FormatUnknown},
    {"Resource not found", TKind::NotFound},
    // D-Bus (systemd-timedated, logind, polkit)
    {"Interactive authentication required", TKind::AuthRequired},
    {"InteractiveAuthorizationRequired", TKind::AuthRequired},
    {"Automatic time synchronization is enabled", TKind::NtpOn},
    {"org.freedesktop.DBus.Error.AccessDenied", TKind::Permission},
    {"Access denied", TKind::Permission},
    {"org.freedesktop.DBus.Error.NoReply", TKind::TimedOut},
    {"Did not receive a reply", TKind::TimedOut},
    {"org.freedesktop.DBus.Error.ServiceUnknown", TKind::NotFound},
    {"was not provided by any .service files", TKind::NotFound},
    {"Not connected to D-Bus server", TKind::Refused},
    // SQLite (as Qt's driver passes it on)
    {"database is locked", TKind::Locked},
    {"database table is locked", TKind::Locked},
    {"attempt to write a readonly database", TKind::ReadOnly},
    {"readonly database", TKind::ReadOnly},
    {"database or disk is full", TKind::Full},
    {"database disk image is malformed", TKind::Malformed},
    {"file is not a database", TKind::Malformed},
    {"file is encrypted or is not a database", TKind::Malformed},
    {"unable to open database file", TKind::CannotOpen},
    // Qt network
    {"Connection refused", TKind::Refused},
    {"Remote host closed", TKind::Closed},
    {"closed the connection", TKind::Closed},
    {"Connection closed", TKind::Closed},
    {"Connection reset", TKind::Closed},
    {"timed out", TKind::TimedOut},
    {"Operation canceled", TKind::TimedOut},
    {"not found", TKind::HostNotFound}, // "Host example.invalid not found"
    {"Network unreachable", TKind::NetworkDown},
    {"Network is unreachable", TKind::NetworkDown},
    {"Network access is disabled", TKind::NetworkDown},
    // the C library
    {"No such file or directory", TKind::NotFound},
    {"Is a directory", TKind::IsDirectory},
    {"Permission denied", TKind::Permission},
    {"Read-only file system", TKind::ReadOnly},
    {"No space left on device", TKind::Full},
    {"Disk quota exceeded", TKind::Full},
};

// Only the CJK Unified Ideographs block counts, so a text holding only Chinese punctuation is
// still classified.
bool HasChinese(const QString &text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  return false;
}

} // namespace

// The first matching row wins. For example, "pa_context_connect: Connection refused" is
// OutputUnavailable, not Refused, because the PulseAudio rows stand before the network ones. A
// short pattern such as "not found" catches any text that no earlier row matched.
TKind Classify(const QString &text) {
  for (const TEntry &e : kTable)
    if (text.contains(QLatin1String(e.Pattern), Qt::CaseInsensitive)) {
      // "not found" names a host only in Qt's host lookup; a file not found is NotFound.
      if (e.Kind == TKind::HostNotFound &&
          !text.contains(QLatin1String("Host"), Qt::CaseInsensitive))
        return TKind::NotFound;
      // "Host example.invalid not found" stays HostNotFound, while "Key not found" has no "Host"
      // and became NotFound above.
      return e.Kind;
    }
  // Also the result for an empty text, since no pattern is empty.
  return TKind::Unknown;
}

// Unknown gives an empty sentence, which Chinese takes as the sign to keep the original text.
QString Sentence(TKind kind) {
  switch (kind) {
  case TKind::Unknown:
    return {};
  case TKind::NotFound:
    return QStringLiteral("找不到文件或目录");
  case TKind::IsDirectory:
    return QStringLiteral("这是一个文件夹,不是文件");
  case TKind::HostNotFound:
    return QStringLiteral("找不到服务器,请检查服务器地址和网络");
  case TKind::Permission:
    return QStringLiteral("没有访问权限");
  case TKind::Refused:
    return QStringLiteral("对方拒绝连接(服务未运行或端口不对)");
  case TKind::Closed:
    return QStringLiteral("连接被对方关闭");
  case TKind::TimedOut:
    return QStringLiteral("等待响应超时");
  case TKind::NetworkDown:
    return QStringLiteral("网络不通,请检查网络连接");
  case TKind::FormatUnknown:
    return QStringLiteral("无法识别的文件格式(文件可能已损坏或不是音频文件)");
  case TKind::OutputUnavailable:
    return QStringLiteral("声音输出设备不可用");
  case TKind::AuthRequired:
    return QStringLiteral("需要系统管理员授权");
  case TKind::NtpOn:
    return QStringLiteral("系统已开启自动网络校时(NTP),不能手动设置时间");
  case TKind::Locked:
    return QStringLiteral("数据库正被其他程序使用(已锁定)");
  case TKind::ReadOnly:
    return QStringLiteral("数据库或磁盘是只读的,无法保存");
  case TKind::Full:
    return QStringLiteral("磁盘已满,无法写入");
  case TKind::Malformed:
    return QStringLiteral("数据库文件已损坏或不是数据库文件");
  case TKind::CannotOpen:
    return QStringLiteral("无法打开数据库文件");
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// For example, "database is locked" gives the Locked sentence and "Segmentation fault" comes back
// unchanged. A text with one ideograph is returned as it is, even if it also holds English library
// words.
QString Chinese(const QString &text) {
  if (text.isEmpty() || HasChinese(text)) return text;
  const QString sentence = Sentence(Classify(text));
  return sentence.isEmpty() ? text : sentence;
}

QString Short(const QString &text) {
  // Only the text before the first line feed is used (the whole text if it has none). "Could not
  // decode stream\n…" gives the FormatUnknown sentence, and a text whose first line is blank gives
  // an empty result.
  return Chinese(text.section(QLatin1Char('\n'), 0, 0).trimmed());
}

} // namespace ErrorText
