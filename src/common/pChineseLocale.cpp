#include "common/pChineseLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>

namespace ChineseLocale {

namespace {
// Qt's words that its Chinese catalogue lacks: the file dialog's type column ("Folder",
// "MP3 File").
class TMissingQtWords : public QTranslator {
public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char *context, const char *source, const char *, int) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0 &&
        qstrcmp(context, "QFileSystemModel") != 0)
      return {};
    static const struct {
      const char *Source;
      const char16_t *Chinese;
    } words[] = {{"Folder", u"文件夹"}, {"File", u"文件"},       {"%1 File", u"%1 文件"},
                 {"Drive", u"驱动器"},  {"Computer", u"计算机"}, {"Name", u"名称"},
                 {"Size", u"大小"},     {"Type", u"类型"},       {"Date Modified", u"修改日期"}};
    for (const auto &w : words)
      if (qstrcmp(source, w.Source) == 0) return QString::fromUtf16(w.Chinese);
    return {};
  }
};

QByteArray GDesktopTime; // the desktop's LC_TIME, put back for the C library
bool GDesktopTimeSet = false;
} // namespace

void PrepareBeforeApplication() {
  // LC_ALL overrides every category: its value becomes the default (LANG) instead, so that
  // the time category alone can be Chinese.
  const QByteArray all = qgetenv("LC_ALL");
  if (!all.isEmpty()) {
    qputenv("LANG", all);
    qunsetenv("LC_ALL");
  }
  GDesktopTimeSet = qEnvironmentVariableIsSet("LC_TIME");
  GDesktopTime = qgetenv("LC_TIME");
  qputenv("LC_TIME", kLocaleName);
}

bool Install(QCoreApplication &app) {
  // Qt has read the environment by now (the system locale is made on first use); the C
  // library gets the desktop's locale back, which may lack the Chinese one.
  (void)QLocale::system().name();
  const QByteArray chinese = qgetenv("LC_TIME");
  if (GDesktopTimeSet)
    qputenv("LC_TIME", GDesktopTime);
  else
    qunsetenv("LC_TIME");
  std::setlocale(LC_ALL, "");
  qputenv("LC_TIME", chinese); // a later locale change still reads Chinese times
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  QCoreApplication::installTranslator(new TMissingQtWords(&app));
  const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto *translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
    QCoreApplication::installTranslator(translator);
    return true;
  }
  delete translator;
  return false;
}

} // namespace ChineseLocale
