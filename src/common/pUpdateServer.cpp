/*
 * Judges and uses the update server setting. UpdateServerProblem accepts an address only when
 * UpdateResourceUrl can build a resource address from it with the path "/", so the two functions
 * always agree.
 */
#include "common/pUpdateServer.h"

QUrl UpdateResourceUrl(const QString &serverBase, const QString &path) {
  QUrl base(serverBase.trimmed(), QUrl::StrictMode);
  const QString scheme = base.scheme().toLower();
  if (!base.isValid() || base.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return {};
  // Only the scheme, host and port are carried over. The setting's own path, query and user info
  // are dropped, and an unset port stays -1.
  QUrl url;
  url.setScheme(scheme);
  url.setHost(base.host());
  url.setPort(base.port());
  url.setPath(path);
  return url;
}

QString UpdateServerProblem(const QString &serverBase) {
  if (serverBase.trimmed().isEmpty())
    return QStringLiteral("没有设置升级服务器地址,无法执行在线升级.");
  if (!UpdateResourceUrl(serverBase, QStringLiteral("/")).isValid())
    return QStringLiteral("升级服务器地址\"%1\"无效,无法执行在线升级.").arg(serverBase.trimmed());
  return {};
}
