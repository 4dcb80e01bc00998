/*
 * Reads a join file of key=value lines into a map, checks the broker address and the office key,
 * and seals the password before anything is stored; only then is each given value written to the
 * settings in one batch, so a file that fails any check changes no setting.
 */
#include "sites/pSiteSetup.h"

#include "data/pSettings.h"
#include "mqtt/pMqttClient.h"
#include "mqtt/pSigned.h"
#include "platform/pSecretBox.h"

#include <QFile>
#include <QMap>

bool ApplySiteSetup(const QString &file, QString *error) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("无法读取文件 ") + file;
    return false;
  }
  QMap<QString, QString> values;
  const QStringList known{QStringLiteral("broker"), QStringLiteral("site"),
                          QStringLiteral("groups"), QStringLiteral("office_key"),
                          QStringLiteral("user"),   QStringLiteral("password")};
  // Lines are split on '\n' only; a '\r' left by Windows line ends goes with trimmed().
  for (const QByteArray &raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString key = line.left(eq).trimmed();
    // A line without '=' or with a key outside the six known ones stops the whole file, and only
    // its first 40 characters are quoted.
    if (eq < 0 || !known.contains(key)) {
      *error = QStringLiteral("无法识别的行: ") + line.left(40);
      return false;
    }
    // A repeated key keeps its last value, since insert replaces the earlier one.
    values.insert(key, line.mid(eq + 1).trimmed());
  }
  if (values.contains(QStringLiteral("broker")) &&
      !TMqttClient::ParseAddress(values.value(QStringLiteral("broker")), nullptr)) {
    *error = QStringLiteral("服务器地址无效");
    return false;
  }
  if (values.contains(QStringLiteral("office_key")) &&
      Signed::PublicKeyFromText(values.value(QStringLiteral("office_key"))).isEmpty()) {
    *error = QStringLiteral("办公室公钥无效");
    return false;
  }
  QString sealed;
  if (values.contains(QStringLiteral("password"))) {
    sealed = SecretBox::Seal(values.value(QStringLiteral("password")));
    // An empty sealed text is refused only when the password itself was not empty, so a
    // "password=" line with nothing after it is accepted.
    if (sealed.isEmpty() && !values.value(QStringLiteral("password")).isEmpty()) {
      *error = QStringLiteral("无法保存密码(本机密钥文件 %1 无法使用)").arg(SecretBox::KeyFile());
      return false;
    }
  }
  TSettings &s = Settings();
  TSettings::TBatch batch(s);
  if (values.contains(QStringLiteral("broker")))
    (void)s.SetSiteBroker(values.value(QStringLiteral("broker")));
  if (values.contains(QStringLiteral("site")))
    (void)s.SetSiteId(values.value(QStringLiteral("site")));
  if (values.contains(QStringLiteral("groups")))
    (void)s.SetSiteGroups(values.value(QStringLiteral("groups")).split(QLatin1Char(',')));
  if (values.contains(QStringLiteral("office_key")))
    (void)s.SetSiteOfficeKey(values.value(QStringLiteral("office_key")));
  if (values.contains(QStringLiteral("user")))
    (void)s.SetSiteUser(values.value(QStringLiteral("user")));
  if (values.contains(QStringLiteral("password"))) (void)s.SetSitePasswordSealed(sealed);
  // The setters' own results are ignored; the batch's commit is what reports a failure.
  const TSettingWrite done = batch.Commit();
  if (!done) *error = done.Error;
  return done.Ok;
}
