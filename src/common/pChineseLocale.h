#pragma once
// The program speaks Simplified Chinese whatever the desktop's language, in both programs
// (Sonavel and Update): dates, file types and sizes in Qt's own windows (file dialogs) and
// Qt's own texts (standard buttons, context menus) from its Chinese translations.
//
// Qt's file dialog writes dates in the format of the system locale, which it reads from the
// environment when the application starts; so the time category is set to Chinese before the
// application object is made (PrepareBeforeApplication), and the C library's own locale is
// put back as the desktop had it afterwards (Install), so that only Qt's formats change.
class QCoreApplication;

namespace ChineseLocale {
inline constexpr char kLocaleName[] = "zh_CN.UTF-8";
// Before the QCoreApplication/QApplication is constructed.
void PrepareBeforeApplication();
// Right after it: the default QLocale, Qt's translations (qtbase_zh_CN from the system's
// translations folder, when installed). Returns whether the translations were loaded.
bool Install(QCoreApplication &app);
} // namespace ChineseLocale
