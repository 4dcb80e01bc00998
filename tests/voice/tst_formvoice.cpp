// The instant voice broadcast window with real espeak-ng, real GStreamer (fakesink with
// sync=true, so speech takes its real time) and a real SQLite database.
#include "voice/pFormVoice.h"

#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "platform/pEspeakVoice.h"
#include "platform/pGstDecode.h"
#include "platform/pMediaPlayer.h"
#include "platform/pShell.h"
#include "platform/pSpeechEngine.h"
#include "testsupport/testaudio.h"
#include "testsupport/testsupport.h"
#include "voice/pTPlayVoice.h"
#include "voice/pVoice.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QtEndian>
#include <cmath>
#include <complex>

namespace {

// The control of the window w with the given objectName (the form's controls are private); a
// missing one ends the test program.
template <class T> T *Ctl(const QObject *w, const char *name) {
  // findChild searches all descendants by type and objectName. T must be a QObject type with its
  // own meta-object, which the fatal message uses for the class name.
  T *child = w->findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}
// Answers the window's export dialog as an operator would: picks a filter, types a name and
// presses save (an empty name: cancels). False when no dialog was open.
bool AnswerExportDialog(QWidget *window, const QString &path, const QString &filter = QString()) {
  // The open one: an earlier dialog may still wait for its deletion.
  QFileDialog *dialog = nullptr;
  // Several dialogs with this name can exist at once; the last visible one in findChildren's order
  // is the one answered.
  for (QFileDialog *d : window->findChildren<QFileDialog *>(QStringLiteral("ExportFileDialog")))
    if (d->isVisible()) dialog = d;
  if (!dialog) return false;
  if (!filter.isEmpty()) dialog->selectNameFilter(filter);
  if (path.isEmpty()) {
    // A cancelled dialog still counts as answered, so true is returned.
    dialog->reject();
    return true;
  }
  dialog->selectFile(path);
  // accept is virtual in QDialog, so the call through the base still runs QFileDialog's own accept
  // handling.
  static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept is protected
  return true;
}

const QString kShort = QStringLiteral("你好。"); // about a second
const QString kLong = QStringLiteral("请各位同学注意，下午三点在操场集合，参加全校运动会。"
                                     "请各班班主任带队，按时到达指定位置。"); // several seconds
const QString kMissingLibrary =
    QStringLiteral("找不到播放语音所需的语音动态库，请先安装语音库.\n可到Marlune官网下载安装");

// Matches a whole message text exactly against every box recorded since the last
// Dialogs::ClearLog; a fragment does not count.
bool Logged(const QString &text) {
  for (const Dialogs::TMessage &m : Dialogs::Log())
    if (m.Text == text) return true;
  return false;
}

// Notes whether a widget was shown at some moment.
class TShowWatch : public QObject {
public:
  // Catching the Show event sees a widget that was shown and then hidden again before the test
  // looks, which isVisible would miss.
  explicit TShowWatch(QWidget *w) { w->installEventFilter(this); }
  bool Shown = false;
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Show) Shown = true;
    // Returning false lets the event go on to the widget unchanged.
    return false;
  }
};

// The amplitude of the frequency's sine in n samples from from (48 kHz).
double Amplitude(const std::vector<int16_t> &x, qint64 from, qint64 n, double frequency) {
  // This is one bin of a discrete Fourier transform. Each sample is multiplied by a unit phasor
  // turning at the frequency, and 2|sum|/n is the peak amplitude of that sine. For example, a 300
  // Hz sine of amplitude 5000 over whole periods gives |sum| = 5000·n/2, and so 5000. Samples
  // from, from + 1, …, from + n - 1 must lie inside x.
  std::complex<double> sum;
  for (qint64 k = 0; k < n; ++k)
    sum += double(x[size_t(from + k)]) * std::polar(1.0, -2 * M_PI * frequency * double(k) / 48000);
  return 2 * std::abs(sum) / double(n);
}

// Root mean square of n samples starting at from; n must be positive and the range must lie inside
// x.
double Rms(const std::vector<int16_t> &x, qint64 from, qint64 n) {
  double sum = 0;
  for (qint64 k = 0; k < n; ++k)
    sum += double(x[size_t(from + k)]) * x[size_t(from + k)];
  return std::sqrt(sum / double(n));
}

// How closely the loudness of x from from (with the frequency's sine taken out) follows
// that of y, 10 ms at a time, from -1 to 1. The engine does not write a speech sample for
// sample the same twice, so the loudness is what is compared.
double Follows(const std::vector<int16_t> &x, qint64 from, const std::vector<int16_t> &y,
               double frequency) {
  // Only the overlap is used: y's length, or what is left of x after from if that is shorter. If
  // from lies past x's end, n is not positive, no frame is formed and the result is 0.
  const qint64 n = std::min(qint64(y.size()), qint64(x.size()) - from);
  std::complex<double> sine;
  // This is the same sum as in Amplitude, but the complex value is kept. After scaling by 2/n it
  // holds both the amplitude and the phase of the sine.
  for (qint64 k = 0; k < n; ++k)
    sine +=
        double(x[size_t(from + k)]) * std::polar(1.0, -2 * M_PI * frequency * double(k) / 48000);
  sine *= 2.0 / double(n);
  // 480 samples are 10 ms at 48 kHz; a last partial frame is left out.
  constexpr qint64 kFrame = 480;
  std::vector<double> ex, ey;
  for (qint64 f = 0; f + kFrame <= n; f += kFrame) {
    double sx = 0, sy = 0;
    for (qint64 k = f; k < f + kFrame; ++k) {
      // The sine is rebuilt from its complex amplitude c as real(c·e^{iωk}) = A·cos(ωk + φ).
      // Subtracting it leaves only the speech in x, without the music.
      const double rest =
          x[size_t(from + k)] -
          std::real(sine * std::polar(1.0, 2 * M_PI * frequency * double(k) / 48000));
      sx += rest * rest;
      sy += double(y[size_t(k)]) * y[size_t(k)];
    }
    ex.push_back(std::sqrt(sx / kFrame));
    ey.push_back(std::sqrt(sy / kFrame));
  }
  // The mean of an empty vector is taken as 0.
  const auto mean = [](const std::vector<double> &v) {
    double sum = 0;
    for (double d : v)
      sum += d;
    return v.empty() ? 0 : sum / double(v.size());
  };
  // Pearson correlation of the two loudness sequences. When either sequence is constant (for
  // instance all silent), its variance is 0 and 0 is returned instead of dividing by zero.
  const double mx = mean(ex), my = mean(ey);
  double xy = 0, xx = 0, yy = 0;
  for (size_t k = 0; k < ex.size(); ++k) {
    xy += (ex[k] - mx) * (ey[k] - my);
    xx += (ex[k] - mx) * (ex[k] - mx);
    yy += (ey[k] - my) * (ey[k] - my);
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// All recorded message boxes of the given icon kind, in the order they were logged.
QList<Dialogs::TMessage> LoggedWith(Dialogs::Icon icon) {
  QList<Dialogs::TMessage> found;
  for (const Dialogs::TMessage &m : Dialogs::Log())
    if (m.Kind == icon) found << m;
  return found;
}
} // namespace

// The window's slots are called directly (such as _playClick) where a real button press is not
// needed, and its signals are watched with QSignalSpy.
class TestFormVoice : public QObject {
  Q_OBJECT
private slots:
  // Qt Test calls initTestCase once before all tests, init and cleanup around each test function
  // and each of its data rows, and cleanupTestCase once at the end.
  void initTestCase();
  void init();
  void cleanup();
  void cleanupTestCase();

  void controls();
  void settingsRoundTrip();
  void storedVoiceIndex_data();
  void storedVoiceIndex();
  void nothingToPlay_data();
  void nothingToPlay();
  void voiceUnavailable();
  void answerNoStartsNothing();
  void voiceSetupFails();
  void twoRepetitionsEndByThemselves();
  void stopDuringSpeech();
  void lateReportAfterRestartChangesNothing();
  void chimeHeadStart();
  void stopDuringChimeHeadStart();
  void pauseHoldsAndResumeContinues();
  void pauseStopStart();
  void backgroundLoops();
  void liveVolumeAndRate();
  void exportFile_data();
  void exportFile();
  void exportAsksBeforeReplacing_data();
  void exportAsksBeforeReplacing();
  void exportRefusesCloseAndInput();
  void exportProgress();
  void windowDeletedDuringExport_data();
  void windowDeletedDuringExport();
  void exportCancelled_data();
  void exportCancelled();
  void timeLeft_data();
  void timeLeft();
  void exportUnwritable();
  void exportEmptyMemo();
  void exportDialogInChinese();
  void exportSoundOffered_data();
  void exportSoundOffered();
  void exportWithChimeAndMusic();
  void importGb18030();
  void importAnsweredNo();
  void clearOnlyWhenIdle();
  void selectBackground();
  void downloadLink();
  void closeBoxDuringBroadcast();
  void closeButtonDuringBroadcast();
  void windowDeletedMidSpeech();
  void executeIsModal();

private:
  // A window opened on the test database, with the chime off unless asked for.
  std::unique_ptr<TfrmFormVoice> Open(const QString &text = {}, bool chime = false) {
    // The chime box is always set, so every test starts from a known chime state.
    auto w = std::make_unique<TfrmFormVoice>();
    // The controls below are set only after show(), so their values are the ones the test asks
    // for.
    w->show();
    Ctl<QCheckBox>(w.get(), "_IsHintSound")->setChecked(chime);
    // A null text leaves the content the window loaded from the database; any non-null text, even
    // an empty one, replaces it.
    if (!text.isNull()) Ctl<QPlainTextEdit>(w.get(), "_contenttext")->setPlainText(text);
    return w;
  }
  QString Tone(const QString &name, int ms, double frequency = 440.0) {
    const QString path =
        TestAudio::MakeTone(FDir->path(), name, TestAudio::Format::Wav, ms, frequency);
    // Without the tone file the later measurements would mean nothing, so the whole run stops.
    if (path.isEmpty()) qFatal("cannot write a test tone");
    return path;
  }

  // Exports the window's text to name with the wave filter; the decoded file (48 kHz mono).
  std::vector<int16_t> Export(TfrmFormVoice *w, const QString &name) {
    // The spy is made before the click so the finished signal cannot be missed.
    QSignalSpy finished(w, &TfrmFormVoice::ExportFinished);
    w->_exportClick();
    const QString path = FDir->filePath(name);
    // An empty vector means that no export dialog appeared. It also means (next line) that the
    // export did not end within two minutes or reported failure through its first argument.
    if (!AnswerExportDialog(w, path, QStringLiteral("波形文件 (*.wav)"))) return {};
    if (!finished.wait(120000) || !finished.at(0).at(0).toBool()) return {};
    std::vector<int16_t> samples;
    QString error;
    // A decode failure is only printed; the caller's checks on the returned samples then fail.
    if (!DecodeAudioFile(path, 48000, &samples, &error)) qWarning("%s", qPrintable(error));
    return samples;
  }

  // FDir is made anew in init and destroyed in cleanup, so each test function and data row gets
  // its own folder, database and chime file.
  std::unique_ptr<QTemporaryDir> FDir;
  // The answer given to any message box that offers Yes; init resets it to Yes.
  QMessageBox::StandardButton FAnswer = QMessageBox::Yes;
  // Addresses the window asked the shell to open, recorded instead of opened.
  QList<QUrl> FOpened;
};

void TestFormVoice::initTestCase() {
  // The variable is set before the voice is initialised and before any player is created in this
  // process.
  qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  QString error;
  // The result of Init also decides VoiceAvailable; a failed QVERIFY in initTestCase keeps every
  // test function from running.
  SetVoiceAvailable(AnnouncementVoice().Init(&error));
  QVERIFY2(VoiceAvailable(), qPrintable(error));
  QVERIFY(!SharedVoice().GetVoices().isEmpty());
  // One speech to its end first: the tests below run on a started engine.
  QVERIFY(AnnouncementVoice().Speak(QStringLiteral("好"))->WaitUntilDone(30000));
  // Every message box is answered without being shown, and is recorded in Dialogs::Log. A box with
  // a Yes button gets FAnswer; any other gets Ok.
  Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
    return m.Buttons & QMessageBox::Yes ? FAnswer : QMessageBox::Ok;
  });
  // Replaces opening links in the desktop's browser, so downloadLink can check the address without
  // anything opening.
  ShellOpenHook() = [this](const QUrl &url) { FOpened << url; };
}

void TestFormVoice::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  // AppPath and SharePath get a trailing slash and point into the fresh folder, where the tests
  // put sound.wav and the music files.
  AppPath = FDir->path() + QLatin1Char('/');
  SharePath = AppPath;
  // An empty ServerBase leaves the download link disabled; downloadLink sets it itself.
  ServerBase.clear();
  ADOMain().Open(TestSupport::MakeDatabase(FDir->path()));
  // Restored here because voiceUnavailable and storedVoiceIndex turn it off.
  SetVoiceAvailable(true);
  FAnswer = QMessageBox::Yes;
  FOpened.clear();
  Dialogs::ClearLog();
  // Drops any file-dialog answer set by the previous test.
  Dialogs::SetFileScript(nullptr);
}

void TestFormVoice::cleanup() {
  Dialogs::SetFileScript(nullptr);
  // The database was made in FDir's folder, so it is closed before the folder is deleted.
  ADOMain().Close();
  FDir.reset();
}

void TestFormVoice::cleanupTestCase() {
  // The scripts capture this, so they are removed before the test object goes.
  Dialogs::SetMessageScript(nullptr);
  ShellOpenHook() = nullptr;
}

// Checks the object names and captions of the form's controls, the spin boxes' ranges, and which
// controls start hidden or disabled.
void TestFormVoice::controls() {
  auto w = Open();
  QCOMPARE(w->windowTitle(), QStringLiteral("即时语音播报"));
  const QList<QPair<const char *, QString>> buttons = {
      {"_play", QStringLiteral("开始播报")},
      {"_pause", QStringLiteral("暂停播报")},
      {"_stop", QStringLiteral("停止播报")},
      {"_import", QStringLiteral("导入文本")},
      {"_export", QStringLiteral("生成音频文件")},
      {"RzToolButton4", QStringLiteral("关闭")},
      {"RzToolButton9", QStringLiteral("清除播报内容")},
      {"_Select", QStringLiteral("选择")}};
  for (const auto &[name, caption] : buttons) {
    auto *b = w->findChild<QToolButton *>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    QCOMPARE(b->text(), caption);
  }
  for (const char *name : {"_voiceList", "_VoiceVolume", "_VoiceSpeed", "_PlayCount", "_chkBG",
                           "_BGSound", "_BGSoundVolume", "_IsHintSound", "_contenttext",
                           "_ProcessPanel", "RzURLLabel1", "_MediaPlayerTip", "_MediaPlayerBG"})
    QVERIFY2(w->findChild<QObject *>(QString::fromLatin1(name)), name);
  QCOMPARE(Ctl<QCheckBox>(w.get(), "_IsHintSound")->text(), QStringLiteral("报播前播放提示音乐"));
  QCOMPARE(Ctl<QCheckBox>(w.get(), "_chkBG")->text(), QStringLiteral("背景音乐:"));
  QVERIFY(!Ctl<QSpinBox>(w.get(), "_BGSoundVolume")->isVisible());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_stop")->isEnabled());
  QVERIFY(!Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  QVERIFY(Ctl<QFrame>(w.get(), "_ProcessPanel")->findChild<QLabel *>()->text() ==
          QStringLiteral("正在生成音频文件,请稍等..."));
  QCOMPARE(Ctl<QComboBox>(w.get(), "_voiceList")->count(), SharedVoice().GetVoices().size());
  QCOMPARE(Ctl<QComboBox>(w.get(), "_voiceList")->itemText(0),
           SharedVoice().GetVoices().at(0).Description);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_VoiceVolume")->minimum(), 0);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_VoiceVolume")->maximum(), 100);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_VoiceSpeed")->minimum(), -10);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_VoiceSpeed")->maximum(), 10);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_PlayCount")->minimum(), 1);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_PlayCount")->maximum(), 999);
  // Instance hands out one window object, the same one on every call.
  QCOMPARE(&TfrmFormVoice::Instance(), &TfrmFormVoice::Instance());
  // Either flag counts as modal.
  QVERIFY(TfrmFormVoice::Instance().isModal() ||
          TfrmFormVoice::Instance().windowModality() != Qt::NonModal);
}

// The text mixes quotes, an apostrophe, a placeholder and SQL-like words, and the music path has a
// blank and quotes. All stored values must come back exactly as typed.
void TestFormVoice::settingsRoundTrip() {
  const QString text = QStringLiteral("他说\"你好\"，it's '<date>'; -- drop table _List;");
  const QString music = FDir->filePath(QStringLiteral("bg 'music'.wav"));
  {
    auto w = Open(text);
    // The second voice is picked when there is one, so the stored index differs from the default
    // 0.
    Ctl<QComboBox>(w.get(), "_voiceList")
        ->setCurrentIndex(Ctl<QComboBox>(w.get(), "_voiceList")->count() > 1 ? 1 : 0);
    Ctl<QSpinBox>(w.get(), "_VoiceVolume")->setValue(40);
    Ctl<QSpinBox>(w.get(), "_VoiceSpeed")->setValue(-3);
    Ctl<QSpinBox>(w.get(), "_PlayCount")->setValue(7);
    Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
    Ctl<QLineEdit>(w.get(), "_BGSound")->setText(music);
    Ctl<QSpinBox>(w.get(), "_BGSoundVolume")->setValue(55);
    Ctl<QCheckBox>(w.get(), "_IsHintSound")->setChecked(false);
    // Closing the window writes the settings checked below.
    w->close();
  }
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _VoiceConfig"));
  // One row only: closing updates the settings row rather than adding another.
  QCOMPARE(q.Value(0).toInt(), 1);
  q.Exec(QStringLiteral("select * from _VoiceConfig"));
  QCOMPARE(q.Str(QStringLiteral("ContentText")), text);
  QCOMPARE(q.Str(QStringLiteral("BGSound")), music);
  QCOMPARE(q.Int(QStringLiteral("IsBGLoop")), 0);
  QCOMPARE(q.Int(QStringLiteral("BGSoundVolume")), 55);

  // A second window reads every value back. The music controls are enabled because the background
  // box comes back ticked.
  auto w = Open();
  QCOMPARE(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->toPlainText(), text);
  QCOMPARE(Ctl<QComboBox>(w.get(), "_voiceList")->currentIndex(),
           Ctl<QComboBox>(w.get(), "_voiceList")->count() > 1 ? 1 : 0);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_VoiceVolume")->value(), 40);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_VoiceSpeed")->value(), -3);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_PlayCount")->value(), 7);
  QVERIFY(Ctl<QCheckBox>(w.get(), "_chkBG")->isChecked());
  QVERIFY(Ctl<QLineEdit>(w.get(), "_BGSound")->isEnabled());
  QVERIFY(Ctl<QToolButton>(w.get(), "_Select")->isEnabled());
  QCOMPARE(Ctl<QLineEdit>(w.get(), "_BGSound")->text(), music);
  QCOMPARE(Ctl<QSpinBox>(w.get(), "_BGSoundVolume")->value(), 55);
}

void TestFormVoice::storedVoiceIndex_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<int>("shown");
  // A stored -1 or an index past the catalogue's end falls back to the first voice; the last valid
  // index is kept.
  QTest::newRow("none stored") << -1 << 0;
  QTest::newRow("beyond the catalogue") << 100000 << 0;
  // Data functions run after initTestCase, so the voice catalogue is already loaded here.
  QTest::newRow("the last") << int(SharedVoice().GetVoices().size()) - 1
                            << int(SharedVoice().GetVoices().size()) - 1;
}

void TestFormVoice::storedVoiceIndex() {
  QFETCH(int, stored);
  QFETCH(int, shown);
  // The stored index is bound as a parameter to the settings row's voice column.
  TQuery().Exec(QStringLiteral("update _VoiceConfig set voice=?"), {stored});
  auto w = Open();
  QCOMPARE(Ctl<QComboBox>(w.get(), "_voiceList")->currentIndex(), shown);
  // Without voices the list is empty and nothing is selected.
  w->close();
  // Without voices the list is empty, whatever index is stored.
  SetVoiceAvailable(false);
  w = Open();
  QCOMPARE(Ctl<QComboBox>(w.get(), "_voiceList")->count(), 0);
  QCOMPARE(Ctl<QComboBox>(w.get(), "_voiceList")->currentIndex(), -1);
}

void TestFormVoice::nothingToPlay_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("empty") << QString();
  // Whitespace and line breaks alone count as no content, so the text is trimmed before this
  // check.
  QTest::newRow("blank") << QStringLiteral("  \r\n\t  \n");
}

void TestFormVoice::nothingToPlay() {
  QFETCH(QString, text);
  auto w = Open(text);
  w->_playClick();
  QVERIFY(Logged(QStringLiteral("没有播放内容.")));
  QCOMPARE(Dialogs::Log().last().Kind, Dialogs::Icon::Warning);
  QCOMPARE(Dialogs::Log().last().Title, QStringLiteral("提示"));
  // Nothing started, and play stays available.
  QVERIFY(!w->Broadcasting());
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
}

void TestFormVoice::voiceUnavailable() {
  SetVoiceAvailable(false);
  auto w = Open(kShort);
  w->_playClick();
  QVERIFY(!w->Broadcasting());
  // Exactly one box for play and, after the log is cleared, exactly one for export, both with the
  // missing-library text.
  QCOMPARE(Dialogs::Log().size(), 1);
  QCOMPARE(Dialogs::Log().last().Text, kMissingLibrary);
  QCOMPARE(Dialogs::Log().last().Kind, Dialogs::Icon::Warning);
  Dialogs::ClearLog();
  w->_exportClick();
  QCOMPARE(Dialogs::Log().size(), 1);
  QCOMPARE(Dialogs::Log().last().Text, kMissingLibrary);
}

void TestFormVoice::answerNoStartsNothing() {
  FAnswer = QMessageBox::No;
  auto w = Open(kShort);
  // The confirmation box is answered No before anything is spoken, so the spy stays at 0.
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  QVERIFY(Logged(QStringLiteral("是否开始播报?")));
  QVERIFY(!w->Broadcasting());
  QCOMPARE(spoken.size(), 0);
}

void TestFormVoice::voiceSetupFails() {
  auto w = Open(kShort);
  Ctl<QComboBox>(w.get(), "_voiceList")->setCurrentIndex(-1); // no voice: the engine refuses it
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  QCOMPARE(spoken.size(), 0);
  const Dialogs::TMessage m = Dialogs::Log().last();
  QCOMPARE(m.Kind, Dialogs::Icon::Warning);
  QCOMPARE(m.Title, QStringLiteral("提示"));
  QVERIFY2(m.Text.startsWith(
               QStringLiteral("无法正常加载语音库,请安装语音库.\n可到Marlune官网下载安装\nErr:")),
           qPrintable(m.Text));
  // The fixed opening above is 38 characters long, so a length over 40 means some error detail
  // follows "Err:".
  QVERIFY(m.Text.size() > 40);
  // Locked until stopped.
  QVERIFY(w->Broadcasting());
  w->_stopClick();
  // Play is enabled again once stopped.
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
}

void TestFormVoice::twoRepetitionsEndByThemselves() {
  auto w = Open(QStringLiteral("  现在是<timehhnn>。 "));
  // Two repetitions, so the broadcast ends on its own after the second speech.
  Ctl<QSpinBox>(w.get(), "_PlayCount")->setValue(2);
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  QVERIFY(w->Broadcasting());
  QVERIFY(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->isReadOnly());
  // While broadcasting, every control that would change what is spoken or start something else is
  // disabled. Volume and speed stay enabled so they can be changed live, as liveVolumeAndRate
  // checks.
  for (QWidget *off : {static_cast<QWidget *>(Ctl<QToolButton>(w.get(), "_play")),
                       static_cast<QWidget *>(Ctl<QToolButton>(w.get(), "_import")),
                       static_cast<QWidget *>(Ctl<QToolButton>(w.get(), "_export")),
                       static_cast<QWidget *>(Ctl<QComboBox>(w.get(), "_voiceList")),
                       static_cast<QWidget *>(Ctl<QCheckBox>(w.get(), "_chkBG")),
                       static_cast<QWidget *>(Ctl<QToolButton>(w.get(), "_Select")),
                       static_cast<QWidget *>(Ctl<QSpinBox>(w.get(), "_PlayCount"))})
    QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
  QVERIFY(Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  QVERIFY(Ctl<QSpinBox>(w.get(), "_VoiceVolume")->isEnabled());
  QVERIFY(Ctl<QSpinBox>(w.get(), "_VoiceSpeed")->isEnabled());
  // Polled for up to a minute, since both repetitions speak in real time.
  QTRY_VERIFY_WITH_TIMEOUT(!w->Broadcasting(), 60000);
  QCOMPARE(spoken.size(), 2);
  // Trimmed, with the placeholder filled in.
  QVERIFY(spoken.at(0).at(0).toString().startsWith(QStringLiteral("现在是")));
  QVERIFY(!spoken.at(0).at(0).toString().contains(QLatin1Char('<')));
  QVERIFY(!spoken.at(0).at(0).toString().endsWith(QLatin1Char(' ')));
  // After the natural end, the controls are back in their idle states.
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  QVERIFY(!Ctl<QPlainTextEdit>(w.get(), "_contenttext")->isReadOnly());
  QVERIFY(Ctl<QToolButton>(w.get(), "_import")->isEnabled());
  QVERIFY(Ctl<QToolButton>(w.get(), "_export")->isEnabled());
  QVERIFY(Ctl<QSpinBox>(w.get(), "_PlayCount")->isEnabled());
}

void TestFormVoice::stopDuringSpeech() {
  auto w = Open(kLong);
  Ctl<QSpinBox>(w.get(), "_PlayCount")->setValue(3);
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  // The first speech starts within the play click itself, so the spy counts 1 at once.
  QCOMPARE(spoken.size(), 1);
  w->_stopClick();
  // The window is idle at once, while the cut-off speech's worker may still be running.
  QVERIFY(!w->Broadcasting());
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_stop")->isEnabled());
  // The purged speech's report comes and starts nothing.
  QTRY_COMPARE_WITH_TIMEOUT(w->SpeechWorkers().Running(), 0, 10000);
  // Two more repetitions remained, yet the worker's late report started none of them.
  QCOMPARE(spoken.size(), 1);
  QVERIFY(!w->Broadcasting());
}

void TestFormVoice::lateReportAfterRestartChangesNothing() {
  auto w = Open(kLong);
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  // Stopped right after starting, so the first speech's worker is still busy when the next
  // broadcast starts.
  w->_stopClick();
  // A new broadcast at once: the purged first speech reports while it runs.
  w->_playClick();
  QCOMPARE(spoken.size(), 2);
  // One running worker means the first has reported while the second speaks. The broadcast goes
  // on, and that report starts no extra speech.
  QTRY_COMPARE_WITH_TIMEOUT(w->SpeechWorkers().Running(), 1, 10000); // the first one reported
  QVERIFY(w->Broadcasting());
  QCOMPARE(spoken.size(), 2);
  // The new broadcast ends through its own report only, with no further start.
  QTRY_VERIFY_WITH_TIMEOUT(!w->Broadcasting(), 60000);
  QCOMPARE(spoken.size(), 2);
}

// The chime sounds at once; the music and the speech follow after its head start, while
// the window goes on handling events (the start returns at once).
void TestFormVoice::chimeHeadStart() {
  // Writes the chime file sound.wav, 1500 ms long, into the program folder that init points at the
  // test folder.
  TestAudio::MakeTone(FDir->path(), QStringLiteral("sound"), TestAudio::Format::Wav, 1500);
  auto w = Open(kShort, true);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
  // setChecked emits toggled but not clicked, so the window's click handler is called by hand to
  // enable the music controls.
  w->_chkBGClick();
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 5000));
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  QVERIFY(w->Broadcasting());
  // The chime player is opened within the play click; speech and music wait for the head start.
  QVERIFY(w->_MediaPlayerTip->IsOpen());
  QCOMPARE(spoken.size(), 0);
  QVERIFY(!w->_MediaPlayerBG->IsOpen());
  // Up to 10 s for the head start to run out and the speech to begin; the music opens together
  // with it.
  QVERIFY(spoken.wait(10000));
  QVERIFY(w->_MediaPlayerBG->IsOpen());
  QTRY_VERIFY_WITH_TIMEOUT(!w->Broadcasting(), 30000);
  QCOMPARE(spoken.size(), 1);
}

void TestFormVoice::stopDuringChimeHeadStart() {
  TestAudio::MakeTone(FDir->path(), QStringLiteral("sound"), TestAudio::Format::Wav, 1500);
  auto w = Open(kShort, true);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
  w->_chkBGClick();
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 5000));
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  QVERIFY(w->Broadcasting());
  QVERIFY(w->_MediaPlayerTip->IsOpen());
  // The spy is made after play, and Started is awaited so the stop below falls inside a running
  // head start.
  QSignalSpy chime(w->_MediaPlayerTip, &IMediaPlayer::Started);
  QVERIFY(chime.wait(5000)); // the chime sounds: its head start runs
  w->_stopClick();
  QVERIFY(!w->Broadcasting());
  // Stopping closes the chime player at once.
  QVERIFY(!w->_MediaPlayerTip->IsOpen());
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  // The head start runs out: nothing more of the stopped repetition starts.
  QVERIFY(!spoken.wait(TfrmFormVoice::kChimeHeadStartMs + 500));
  // Neither speech nor music came when the stopped repetition's head start ran out.
  QVERIFY(!w->_MediaPlayerBG->IsOpen());
  QVERIFY(!w->Broadcasting());
}

void TestFormVoice::pauseHoldsAndResumeContinues() {
  auto w = Open(kShort);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
  w->_chkBGClick();
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 20000));
  w->_playClick();
  QVERIFY(w->Broadcasting());
  // The music is opened without waiting: it sounds once prerolled.
  QTRY_COMPARE_WITH_TIMEOUT(w->_MediaPlayerBG->Mode(), IMediaPlayer::mpPlaying, 5000);
  // Pausing pauses the music and relabels the button to resume. Play stays disabled, and pause
  // stays enabled so the broadcast can be resumed.
  w->_pauseClick();
  QVERIFY(w->Paused());
  QCOMPARE(Ctl<QToolButton>(w.get(), "_pause")->text(), QStringLiteral("继续播报"));
  QCOMPARE(w->_MediaPlayerBG->Mode(), IMediaPlayer::mpPaused);
  QVERIFY(!Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  QVERIFY(Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  // A second of speech does not end while paused.
  QVERIFY(!QTest::qWaitFor([&] { return !w->Broadcasting(); }, 2500));
  // The second press resumes: the caption returns, the music plays again, and the broadcast ends
  // on its own.
  w->_pauseClick();
  QVERIFY(!w->Paused());
  QCOMPARE(Ctl<QToolButton>(w.get(), "_pause")->text(), QStringLiteral("暂停播报"));
  QTRY_COMPARE_WITH_TIMEOUT(w->_MediaPlayerBG->Mode(), IMediaPlayer::mpPlaying, 5000);
  QTRY_VERIFY_WITH_TIMEOUT(!w->Broadcasting(), 30000);
  // The music is closed when the broadcast ends.
  QVERIFY(!w->_MediaPlayerBG->IsOpen());
}

void TestFormVoice::pauseStopStart() {
  auto w = Open(kLong);
  w->_playClick();
  w->_pauseClick();
  QCOMPARE(Ctl<QToolButton>(w.get(), "_pause")->text(), QStringLiteral("继续播报"));
  // Stopping while paused clears the paused state and the resume caption, so the next broadcast's
  // first pause press pauses instead of resuming.
  w->_stopClick();
  QCOMPARE(Ctl<QToolButton>(w.get(), "_pause")->text(), QStringLiteral("暂停播报"));
  QVERIFY(!Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  QVERIFY(!w->Paused());
  w->_playClick();
  QVERIFY(w->Broadcasting());
  QCOMPARE(Ctl<QToolButton>(w.get(), "_pause")->text(), QStringLiteral("暂停播报"));
  w->_pauseClick(); // the first press pauses
  QVERIFY(w->Paused());
  QCOMPARE(Ctl<QToolButton>(w.get(), "_pause")->text(), QStringLiteral("继续播报"));
  w->_stopClick();
}

void TestFormVoice::backgroundLoops() {
  auto w = Open(kLong);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
  w->_chkBGClick();
  // A 300 ms music file under several seconds of speech.
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("short"), 300));
  QSignalSpy ends(w->_MediaPlayerBG, &IMediaPlayer::EndOfStream);
  w->_playClick();
  // At least two ends of the music while the broadcast still runs means the music was restarted
  // after each end.
  QTRY_VERIFY_WITH_TIMEOUT(ends.size() >= 2, 20000);
  QVERIFY(w->Broadcasting());
  QTRY_COMPARE_WITH_TIMEOUT(w->_MediaPlayerBG->Mode(), IMediaPlayer::mpPlaying, 5000);
  w->_stopClick();
  QVERIFY(!w->_MediaPlayerBG->IsOpen());
}

void TestFormVoice::liveVolumeAndRate() {
  // A reference dynamic_cast throws std::bad_cast if the shared voice is of another kind.
  auto &voice = dynamic_cast<TEspeakVoice &>(SharedVoice());
  // These values differ from the stored ones, so it can be seen which source the voice follows.
  voice.SetVolume(77);
  voice.SetRate(2);
  TQuery().Exec(QStringLiteral("update _VoiceConfig set VoiceVolume=40, VoiceSpeed=-4"));
  auto w = Open(kLong);
  // Opening the window leaves the shared voice alone.
  QCOMPARE(voice.Volume(), 77);
  QCOMPARE(voice.Rate(), 2);
  // Starting the broadcast applies the stored volume and speed.
  w->_playClick();
  QCOMPARE(voice.Volume(), 40);
  QCOMPARE(voice.Rate(), -4);
  // Changing the spin boxes during a broadcast reaches the voice at once.
  Ctl<QSpinBox>(w.get(), "_VoiceVolume")->setValue(90);
  Ctl<QSpinBox>(w.get(), "_VoiceSpeed")->setValue(5);
  QCOMPARE(voice.Volume(), 90);
  QCOMPARE(voice.Rate(), 5);
  QVERIFY(w->Broadcasting());
  w->_stopClick();
}

// written is the name the file must end up with. With no extension, or one other than .mp3 or
// .wav, the filter's extension is appended. An explicit .wav is kept even under the mp3 filter,
// and its contents must then be wave, since the check below goes by written. The extension test
// ignores case.
void TestFormVoice::exportFile_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("written");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("filter");
  const QString mp3 = QStringLiteral("音频文件 (*.mp3)");
  const QString wav = QStringLiteral("波形文件 (*.wav)");
  QTest::newRow("wav") << QStringLiteral("out.wav") << QStringLiteral("out.wav") << kShort << wav;
  QTest::newRow("mp3") << QStringLiteral("out.mp3") << QStringLiteral("out.mp3") << kShort << mp3;
  QTest::newRow("no extension, mp3 filter")
      << QStringLiteral("out") << QStringLiteral("out.mp3") << kShort << mp3;
  QTest::newRow("no extension, wave filter")
      << QStringLiteral("out") << QStringLiteral("out.wav") << kShort << wav;
  QTest::newRow("other extension, wave filter")
      << QStringLiteral("notice.v2") << QStringLiteral("notice.v2.wav") << kShort << wav;
  QTest::newRow("wav name under the mp3 filter")
      << QStringLiteral("named.wav") << QStringLiteral("named.wav") << kShort << mp3;
  QTest::newRow("capital WAV") << QStringLiteral("OUT.WAV") << QStringLiteral("OUT.WAV") << kShort
                               << wav;
  QTest::newRow("blank text still writes")
      << QStringLiteral("blank.wav") << QStringLiteral("blank.wav") << QStringLiteral("   ") << wav;
}

void TestFormVoice::exportFile() {
  QFETCH(QString, chosen);
  QFETCH(QString, written);
  QFETCH(QString, text);
  QFETCH(QString, filter);
  auto w = Open(text);
  const QString path = FDir->filePath(written);
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  w->_exportClick();
  // The dialog is found by its object name, and the mp3 filter comes first.
  auto *dialog = w->findChild<QFileDialog *>(QStringLiteral("ExportFileDialog"));
  QVERIFY(dialog);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("生成音频文件"));
  QCOMPARE(dialog->nameFilters(),
           (QStringList{QStringLiteral("音频文件 (*.mp3)"), QStringLiteral("波形文件 (*.wav)")}));
  QVERIFY(AnswerExportDialog(w.get(), FDir->filePath(chosen), filter));
  // Written on a worker; the window shows the panel meanwhile.
  QVERIFY(w->Exporting());
  QVERIFY(Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  // Up to a minute for the worker to finish.
  QVERIFY(finished.wait(60000));
  QCOMPARE(finished.size(), 1);
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  QVERIFY(!w->Exporting());
  // No error box, and the completion message was shown.
  QVERIFY(LoggedWith(Dialogs::Icon::Error).isEmpty());
  QVERIFY(Logged(QStringLiteral("完成生成音频文件,请确认.")));
  QVERIFY(!Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  QFile file(path);
  QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
  const QByteArray bytes = file.readAll();
  if (written.endsWith(QLatin1String(".mp3"))) {
    // An mp3 begins with an ID3 tag or with an MPEG frame sync: byte 0xFF followed by a byte whose
    // top three bits are set.
    const bool id3 = bytes.startsWith("ID3");
    const bool sync =
        bytes.size() > 2 && quint8(bytes[0]) == 0xFF && (quint8(bytes[1]) & 0xE0) == 0xE0;
    QVERIFY2(id3 || sync, bytes.left(4).toHex().constData());
    // Not a RIFF file, so not wave data under an mp3 name.
    QVERIFY(!bytes.startsWith("RIFF"));
  } else {
    // 44 bytes is the smallest wave header with a data chunk.
    QVERIFY(bytes.size() >= 44);
    QVERIFY(bytes.startsWith("RIFF"));
    QCOMPARE(bytes.mid(8, 4), QByteArray("WAVE"));
    const qsizetype fmt = bytes.indexOf("fmt ");
    QVERIFY(fmt > 0);
    // The fmt chunk's body starts after its 4-byte id and 4-byte size. The fields read are format
    // at offset 0, channels at 2, rate at 4 and bits per sample at 14, after the byte rate at 8
    // and the block align at 12.
    const char *body = bytes.constData() + fmt + 8;
    QCOMPARE(qFromLittleEndian<quint16>(body), quint16(1));         // PCM
    QCOMPARE(qFromLittleEndian<quint16>(body + 2), quint16(2));     // stereo
    QCOMPARE(qFromLittleEndian<quint32>(body + 4), quint32(48000)); // 48 kHz
    QCOMPARE(qFromLittleEndian<quint16>(body + 14), quint16(16));   // 16 bits
    // Stereo 16-bit at 48 kHz is 192000 bytes a second, so more than 48000 bytes is more than a
    // quarter second of sound.
    if (!text.trimmed().isEmpty()) QVERIFY(bytes.size() > 48000);   // some speech in it
  }
  QVERIFY(!w->Broadcasting());
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  QVERIFY(Ctl<QToolButton>(w.get(), "_export")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  QVERIFY(!Ctl<QPlainTextEdit>(w.get(), "_contenttext")->isReadOnly());
}

// A name typed without its extension that names an existing file once the extension is added
// is asked about first; "no" writes nothing, "yes" replaces it. A new name is not asked about.
void TestFormVoice::exportAsksBeforeReplacing_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("yes");
  const QString mp3 = QStringLiteral("音频文件 (*.mp3)"), wav = QStringLiteral("波形文件 (*.wav)");
  QTest::newRow("mp3 added, kept") << "old" << mp3 << true << false;
  QTest::newRow("mp3 added, replaced") << "old" << mp3 << true << true;
  QTest::newRow("wav added, kept") << "old" << wav << true << false;
  QTest::newRow("full name, kept") << "old.mp3" << mp3 << true << false;
  QTest::newRow("new name") << "new" << mp3 << false << false;
}

void TestFormVoice::exportAsksBeforeReplacing() {
  QFETCH(QString, typed);
  QFETCH(QString, filter);
  QFETCH(bool, exists);
  QFETCH(bool, yes);
  // The extension expected from the filter, added only when the typed name lacks it.
  const QString suffix = filter.contains(QLatin1String("wav")) ? ".wav" : ".mp3";
  const QString target = FDir->filePath(typed.endsWith(suffix) ? typed : typed + suffix);
  if (exists) {
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A three-byte file, so a replaced file is recognised by its larger size.
    old.write("old");
  }
  FAnswer = yes ? QMessageBox::Yes : QMessageBox::No;
  auto w = Open(kShort);
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  w->_exportClick();
  QVERIFY(AnswerExportDialog(w.get(), FDir->filePath(typed), filter));
  const QString question =
      QStringLiteral("%1 已存在。\n要替换它吗?").arg(QDir::toNativeSeparators(target));
  // The question is asked exactly when the target exists, including the row where the full name
  // was typed.
  QCOMPARE(Logged(question), exists);
  if (exists && !yes) {
    // Answered No: no export starts, no finished signal comes, and the old bytes stay.
    QVERIFY(!w->Exporting());
    QVERIFY(finished.isEmpty());
    QFile old(target);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    return;
  }
  QVERIFY(finished.wait(60000));
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  QVERIFY(QFileInfo(target).size() > 3);
}

// While the file is written the window takes no input and refuses every way of closing;
// the writing goes on to its end.
void TestFormVoice::exportRefusesCloseAndInput() {
  // Twenty times the long text, so the writing lasts while the closing attempts run.
  auto w = Open(kLong.repeated(20));
  const QString path = FDir->filePath(QStringLiteral("long.mp3"));
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  // Watched from before the click, so the panel's showing is caught even if the panel is hidden
  // again before the check below.
  TShowWatch panel(Ctl<QFrame>(w.get(), "_ProcessPanel"));
  w->_exportClick();
  QVERIFY(AnswerExportDialog(w.get(), path));
  QVERIFY(w->Exporting());
  QVERIFY(Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  QVERIFY(!Ctl<QWidget>(w.get(), "RzToolbar1")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  QVERIFY(!Ctl<QPlainTextEdit>(w.get(), "_contenttext")->isEnabled());
  QVERIFY(!Ctl<QComboBox>(w.get(), "_voiceList")->isEnabled());
  // close() returning false means the window refused. Reject and the close button are tried too,
  // and the window stays visible.
  QVERIFY(!w->close());
  w->reject();
  w->RzToolButton4Click();
  QVERIFY(w->isVisible());
  w->_exportClick(); // a second one is not started
  QVERIFY(!AnswerExportDialog(w.get(), path));
  QVERIFY(finished.wait(120000));
  QCOMPARE(finished.at(0).at(0).toBool(), true);
  QVERIFY(panel.Shown);
  QVERIFY(w->isVisible());
  QVERIFY(Logged(QStringLiteral("完成生成音频文件,请确认.")));
  QVERIFY(QFile::exists(path));
  // Input is back, with the idle window's own states.
  QVERIFY(Ctl<QWidget>(w.get(), "RzToolbar1")->isEnabled());
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_pause")->isEnabled());
  QVERIFY(!Ctl<QToolButton>(w.get(), "_stop")->isEnabled());
  QVERIFY(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->isEnabled());
  // Closing works again once the window is idle.
  QVERIFY(w->close());
}

void TestFormVoice::exportProgress() {
  // Ten times the long text, so several progress reports come.
  auto w = Open(kLong.repeated(10));
  const QString path = FDir->filePath(QStringLiteral("progress.wav"));
  QSignalSpy progress(w.get(), &TfrmFormVoice::ExportProgress);
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  w->_exportClick();
  QVERIFY(AnswerExportDialog(w.get(), path));
  QVERIFY(finished.wait(120000));
  QVERIFY(!progress.isEmpty());
  int last = -1;
  for (const QList<QVariant> &p : progress) {
    const int percent = p.at(0).toInt();
    // Percentages never go down and never pass 100, and the last one is 100.
    QVERIFY(percent >= last && percent <= 100);
    last = percent;
  }
  QCOMPARE(last, 100);
  QCOMPARE(Ctl<QProgressBar>(w.get(), "_ProcessBar")->maximum(), 100);
}

// Destroyed while a file is written (the program ending): the writing is given up within
// the time bound and leaves no file, finished or half-written.
void TestFormVoice::windowDeletedDuringExport_data() {
  QTest::addColumn<bool>("withSound");
  QTest::newRow("speech") << false;
  QTest::newRow("with chime and music") << true;
}

void TestFormVoice::windowDeletedDuringExport() {
  QFETCH(bool, withSound);
  // With sound: a 1500 ms chime at 1000 Hz, 2000 ms of music at 300 Hz, and the option to include
  // both ticked.
  if (withSound) Tone(QStringLiteral("sound"), 1500, 1000);
  auto w = Open(kLong.repeated(40), withSound);
  if (withSound) {
    Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
    Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 2000, 300));
    Ctl<QCheckBox>(w.get(), "_chkExportSound")->setChecked(true);
  }
  const QString path = FDir->filePath(QStringLiteral("given-up.mp3"));
  QSignalSpy progress(w.get(), &TfrmFormVoice::ExportProgress);
  w->_exportClick();
  QVERIFY(AnswerExportDialog(w.get(), path));
  QVERIFY(w->Exporting());
  // Waits for the first progress report, so the writing has begun.
  QVERIFY(progress.wait(30000));
  // Destroys the window at once. The checks follow without any turn of the event loop, so no file
  // may exist by the time destruction returns.
  w.reset();
  QVERIFY(!QFile::exists(path));
  // No leftover part file either, hidden ones included.
  QCOMPARE(QDir(FDir->path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden),
           QStringList());
  QVERIFY(!Logged(QStringLiteral("完成生成音频文件,请确认.")));
}

// "取消" on the progress panel gives the file up at any moment: before the first progress,
// while the speech is made, while the chime and music are mixed in. Nothing of the file is
// left, no box is shown, and the window takes input again.
void TestFormVoice::exportCancelled_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("withSound");
  QTest::addColumn<int>("cancelAt"); // percent reached before the click (0: at once)
  QTest::newRow("wav, at once") << QStringLiteral("long.wav") << false << 0;
  QTest::newRow("mp3, while speaking") << QStringLiteral("long.mp3") << false << 1;
  QTest::newRow("with sound, at once") << QStringLiteral("long.mp3") << true << 0;
  QTest::newRow("with sound, while speaking") << QStringLiteral("long.mp3") << true << 1;
  QTest::newRow("with sound, while mixing") << QStringLiteral("long.mp3") << true << 51;
}

void TestFormVoice::exportCancelled() {
  QFETCH(QString, name);
  QFETCH(bool, withSound);
  QFETCH(int, cancelAt);
  if (withSound) Tone(QStringLiteral("sound"), 500, 1000);
  // Long enough that the mixing still runs when it is given up.
  auto w = Open(kLong.repeated(cancelAt > 50 ? 20 : 40), withSound);
  if (withSound) {
    Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
    Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 2000, 300));
    Ctl<QCheckBox>(w.get(), "_chkExportSound")->setChecked(true);
  }
  const QString path = FDir->filePath(name);
  // Every entry in the folder, hidden ones included, so the folder can be compared before and
  // after.
  const auto folder = [this] {
    return QDir(FDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  const QStringList before = folder();
  int reached = 0;
  // Records the highest percent reported; the connection's context is the window, so the
  // connection ends with the window.
  connect(w.get(), &TfrmFormVoice::ExportProgress, w.get(),
          [&reached](int percent) { reached = std::max(reached, percent); });
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  w->_exportClick();
  QVERIFY(AnswerExportDialog(w.get(), path));
  QVERIFY(w->Exporting());
  auto *cancel = Ctl<QPushButton>(w.get(), "_ExportCancel");
  QVERIFY(cancel->isVisible() && cancel->isEnabled());
  QCOMPARE(cancel->text(), QStringLiteral("取消"));
  // A cancelAt of 1 waits until speech making has reported progress; 51 waits until past half, the
  // stage the row calls mixing.
  if (cancelAt > 0) QTRY_VERIFY_WITH_TIMEOUT(reached >= cancelAt, 60000);
  // Once a second and a percent have passed, the panel says how long is left.
  auto *timeLeft = Ctl<QLabel>(w.get(), "_ExportTimeLeft");
  if (cancelAt > 0) QTRY_VERIFY_WITH_TIMEOUT(timeLeft->text().contains(u'约'), 60000);
  // If the export had already ended, cancelling would test nothing, so the row fails instead.
  QVERIFY2(finished.isEmpty(), "the export ended before it could be cancelled");
  // While it is written the file has no name in the folder: a program killed now would leave
  // nothing behind.
  QCOMPARE(folder(), before);
  // A real mouse click on the panel's button.
  QTest::mouseClick(cancel, Qt::LeftButton);
  // The button is disabled at once, and the label shows the cancelling text until the worker
  // stops.
  QVERIFY(!cancel->isEnabled());
  QCOMPARE(timeLeft->text(), QStringLiteral("正在取消..."));
  QVERIFY(finished.wait(30000));
  // The export finishes with false, as on a failure, but with no box at all, and the folder is
  // exactly as before.
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  QVERIFY(!w->Exporting());
  QCOMPARE(folder(), before);
  QVERIFY(Dialogs::Log().isEmpty());
  QVERIFY(!Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  QVERIFY(Ctl<QWidget>(w.get(), "RzToolbar1")->isEnabled());
  QVERIFY(Ctl<QToolButton>(w.get(), "_export")->isEnabled());
  QVERIFY(w->close());
}

// The time left is the time spent so far scaled to what remains; none before a second and a
// percent have passed.
void TestFormVoice::timeLeft_data() {
  // The remaining time is elapsed × (100 − percent) / percent, rounded up to whole seconds. 10 s
  // at 50 % leaves 10 s; 1 s at 75 % leaves 333 ms, shown as 1 s; 36 s at 1 % leaves 3564 s = 59
  // min 24 s; 120 s at 2 % leaves 5880 s = 1 h 38 min, with the seconds dropped once hours show.
  QTest::addColumn<qint64>("elapsedMs");
  QTest::addColumn<int>("percent");
  QTest::addColumn<QString>("text");
  const QString estimating = QStringLiteral("剩余时间: 估算中...");
  QTest::newRow("started") << qint64(0) << 0 << estimating;
  QTest::newRow("no percent yet") << qint64(30000) << 0 << estimating;
  QTest::newRow("under a second") << qint64(900) << 40 << estimating;
  QTest::newRow("seconds") << qint64(10000) << 50 << QStringLiteral("剩余时间: 约 10 秒");
  QTest::newRow("rounded up") << qint64(1000) << 75 << QStringLiteral("剩余时间: 约 1 秒");
  QTest::newRow("minutes") << qint64(36000) << 1 << QStringLiteral("剩余时间: 约 59 分 24 秒");
  QTest::newRow("hours") << qint64(120000) << 2 << QStringLiteral("剩余时间: 约 1 小时 38 分");
  QTest::newRow("done") << qint64(5000) << 100 << QStringLiteral("剩余时间: 约 0 秒");
}

void TestFormVoice::timeLeft() {
  QFETCH(qint64, elapsedMs);
  QFETCH(int, percent);
  QFETCH(QString, text);
  QCOMPARE(TfrmFormVoice::TimeLeftText(elapsedMs, percent), text);
}

void TestFormVoice::exportUnwritable() {
  auto w = Open(kShort);
  // A plain file is used as a folder in the target path, so the export cannot create its file.
  QFile blocker(FDir->filePath(QStringLiteral("not-a-folder")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString path = FDir->filePath(QStringLiteral("not-a-folder/out.wav"));
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  w->_exportClick();
  QVERIFY(AnswerExportDialog(w.get(), path));
  QVERIFY(finished.wait(30000));
  QCOMPARE(finished.at(0).at(0).toBool(), false);
  const QList<Dialogs::TMessage> errors = LoggedWith(Dialogs::Icon::Error);
  // Exactly one error box, and no completion message.
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors.first().Text.startsWith(QStringLiteral("无法生成音频文件")),
           qPrintable(errors.first().Text));
  QVERIFY(!Logged(QStringLiteral("完成生成音频文件,请确认.")));
  QVERIFY(!QFile::exists(path));
  // Nothing half-written left behind anywhere.
  QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{QStringLiteral("not-a-folder")});
  QVERIFY(!Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  QVERIFY(Ctl<QToolButton>(w.get(), "_play")->isEnabled());
}

// With Qt's Chinese translations loaded (as the program loads them at start), the export
// dialog is Qt's own and speaks Chinese.
void TestFormVoice::exportDialogInChinese() {
  QTranslator translator;
  // The translation is loaded from Qt's installed translations, and the test fails if they are
  // missing.
  QVERIFY(translator.load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  QCoreApplication::installTranslator(&translator);
  auto w = Open(kShort);
  w->_exportClick();
  auto *dialog = w->findChild<QFileDialog *>(QStringLiteral("ExportFileDialog"));
  QVERIFY(dialog);
  QStringList texts;
  for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
    texts << b->text();
  for (QLabel *l : dialog->findChildren<QLabel *>())
    texts << l->text();
  // The Chinese save button and file-name label can be found among the dialog's child widgets only
  // when the dialog is Qt's own rather than a native one.
  QVERIFY2(texts.contains(QStringLiteral("保存(&S)")), qPrintable(texts.join(u'|')));
  QVERIFY2(texts.contains(QStringLiteral("文件名称(&N)：")), qPrintable(texts.join(u'|')));
  QVERIFY(AnswerExportDialog(w.get(), QString()));
  // Removed so later tests run without the translation.
  QCoreApplication::removeTranslator(&translator);
}

void TestFormVoice::exportEmptyMemo() {
  auto w = Open(QString());
  QSignalSpy finished(w.get(), &TfrmFormVoice::ExportFinished);
  w->_exportClick();
  // Empty content gets this message and no dialog, as the false answer below shows.
  QVERIFY(Logged(QStringLiteral("没有播报内容.")));
  QVERIFY(!AnswerExportDialog(w.get(), QString()));
  // A cancelled save dialog writes nothing and says nothing.
  Ctl<QPlainTextEdit>(w.get(), "_contenttext")->setPlainText(kShort);
  Dialogs::ClearLog();
  w->_exportClick();
  // An empty path cancels the dialog; no export, panel, message or finished signal follows.
  QVERIFY(AnswerExportDialog(w.get(), QString()));
  QVERIFY(!w->Exporting());
  QVERIFY(!Ctl<QFrame>(w.get(), "_ProcessPanel")->isVisible());
  QVERIFY(Dialogs::Log().isEmpty());
  QCOMPARE(finished.size(), 0);
}

// The option to include the chime and the music is off at first and offered only while a
// repetition would play one of them.
void TestFormVoice::exportSoundOffered_data() {
  QTest::addColumn<bool>("chimeTicked");
  QTest::addColumn<bool>("chimeFile");
  QTest::addColumn<bool>("musicTicked");
  QTest::addColumn<bool>("musicFile");
  QTest::addColumn<bool>("offered");
  // The option is offered exactly when the chime is ticked and sound.wav exists, or the background
  // box is ticked and the music file exists. The rows cover each half alone, both together, and
  // each missing piece.
  QTest::newRow("neither") << false << false << false << false << false;
  QTest::newRow("chime ticked, no sound.wav") << true << false << false << false << false;
  QTest::newRow("chime") << true << true << false << false << true;
  QTest::newRow("sound.wav, chime not ticked") << false << true << false << false << false;
  QTest::newRow("music") << false << false << true << true << true;
  QTest::newRow("music ticked, file gone") << false << false << true << false << false;
  QTest::newRow("music chosen, not ticked") << false << false << false << true << false;
  QTest::newRow("both") << true << true << true << true << true;
}

void TestFormVoice::exportSoundOffered() {
  QFETCH(bool, chimeTicked);
  QFETCH(bool, chimeFile);
  QFETCH(bool, musicTicked);
  QFETCH(bool, musicFile);
  QFETCH(bool, offered);
  if (chimeFile) Tone(QStringLiteral("sound"), 200);
  // A file name that does not exist, for the rows without music.
  const QString music =
      musicFile ? Tone(QStringLiteral("music"), 200) : FDir->filePath(QStringLiteral("gone.wav"));
  auto w = Open(kShort, chimeTicked);
  QVERIFY(!Ctl<QCheckBox>(w.get(), "_chkExportSound")->isChecked());
  QCOMPARE(Ctl<QCheckBox>(w.get(), "_chkExportSound")->text(),
           QStringLiteral("生成音频文件时包含提示音和背景音乐"));
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(musicTicked);
  // Called by hand because setChecked does not emit clicked.
  w->_chkBGClick();
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(music);
  // Checked after the path is typed, so the offer follows the path as well as the boxes.
  QCOMPARE(Ctl<QCheckBox>(w.get(), "_chkExportSound")->isEnabled(), offered);
  // Unticking both takes the offer back.
  Ctl<QCheckBox>(w.get(), "_IsHintSound")->setChecked(false);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(false);
  // No handler is called by hand here, so the offer follows the boxes' own state changes.
  QVERIFY(!Ctl<QCheckBox>(w.get(), "_chkExportSound")->isEnabled());
}

// With the option the file sounds like the broadcast: each repetition the chime, the speech
// after the head start, the music under the speech (running on under the next chime). Without
// it the file is the speech alone, as before.
void TestFormVoice::exportWithChimeAndMusic() {
  // The chime is 1000 Hz and the music below is 300 Hz, so each can be measured at its own
  // frequency.
  Tone(QStringLiteral("sound"), 500, 1000); // the chime, in the program's folder
  auto w = Open(kShort, true);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
  w->_chkBGClick();
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 5000, 300));
  // Two repetitions, so the mixed file holds two periods to compare.
  Ctl<QSpinBox>(w.get(), "_PlayCount")->setValue(2);

  // A test tone measures over kTone at its own frequency. Speech has some of every
  // frequency, and how much varies from one synthesis of the same text to the next (the
  // engine carries its pitch flutter and noise on from whatever it said before, so earlier
  // tests and their timing change it): "你好。" measured from 6 to about 350 at 1000 Hz over
  // its first 400 ms. So "no tone" is a limit far above speech and far below a tone.
  constexpr double kTone = 8000;
  constexpr double kNoTone = 2000;
  // The option is still unticked here.
  const std::vector<int16_t> plain = Export(w.get(), QStringLiteral("plain.wav"));
  // More than 4800 samples is more than 100 ms of speech.
  QVERIFY(plain.size() > 4800);
  // The speech alone: no chime, no music anywhere.
  QVERIFY2(Amplitude(plain, 0, 19200, 1000) < kNoTone,
           qPrintable(QString::number(Amplitude(plain, 0, 19200, 1000))));
  // The check above covered the first 400 ms at the chime's 1000 Hz; this one covers the whole
  // file at the music's 300 Hz.
  QVERIFY2(Amplitude(plain, 0, qint64(plain.size()), 300) < kNoTone,
           qPrintable(QString::number(Amplitude(plain, 0, qint64(plain.size()), 300))));

  QVERIFY(Ctl<QCheckBox>(w.get(), "_chkExportSound")->isEnabled());
  Ctl<QCheckBox>(w.get(), "_chkExportSound")->setChecked(true);
  const std::vector<int16_t> mixed = Export(w.get(), QStringLiteral("mixed.wav"));
  // Two repetitions, each the head start and then the whole speech (which comes out of the
  // engine within a millisecond of the same length each time).
  const qint64 head = 48 * TfrmFormVoice::kChimeHeadStartMs;
  // The two repetitions are of equal length, so half the file is one period.
  const qint64 period = qint64(mixed.size()) / 2;
  const qint64 speech = period - head;
  // 96 samples are 2 ms of tolerance.
  QVERIFY2(std::abs(speech - qint64(plain.size())) < 96,
           qPrintable(QStringLiteral("%1 %2").arg(speech).arg(plain.size())));
  // Each repetition is measured from its own start.
  for (qint64 start : {qint64(0), period}) {
    // The chime first, on its own in the first repetition...
    QVERIFY2(Amplitude(mixed, start + 2400, 19200, 1000) > kTone,
             qPrintable(QString::number(Amplitude(mixed, start + 2400, 19200, 1000))));
    // ... with the first repetition's music running on under the second chime.
    const double musicUnderChime = Amplitude(mixed, start + 2400, 19200, 300);
    // Samples 2400 to 21600 after the start (50 to 450 ms) lie inside the 500 ms chime; music
    // there is expected only in the second repetition.
    QVERIFY2(start == 0 ? musicUnderChime < kNoTone : musicUnderChime > kTone,
             qPrintable(QString::number(musicUnderChime)));
    // The speech after the head start, with the music under it all along.
    const double music = Amplitude(mixed, start + head, speech, 300);
    // The 300 Hz music runs under the whole speech part.
    QVERIFY2(music > kTone, qPrintable(QString::number(music)));
    // The loudness of the mix, with the music taken out, must closely follow the plain export's
    // loudness at the head-start offset.
    const double follows = Follows(mixed, start + head, plain, 300);
    QVERIFY2(follows > 0.8, qPrintable(QString::number(follows)));
    // Not earlier (nor later).
    for (qint64 shift : {qint64(-9600), qint64(9600)}) {
      // Shifted by 9600 samples (200 ms) either way, the match must drop by more than 0.3, which
      // pins the speech to its place.
      const double shifted = Follows(mixed, start + head + shift, plain, 300);
      QVERIFY2(shifted < follows - 0.3, qPrintable(QString::number(shifted)));
    }
  }
  // Between the short chime's end and the first speech: silence.
  QVERIFY2(Rms(mixed, 28800, 19200) < 200, qPrintable(QString::number(Rms(mixed, 28800, 19200))));

  // The option off again: the speech alone, as before.
  Ctl<QCheckBox>(w.get(), "_chkExportSound")->setChecked(false);
  // The file must match the first plain export in length within 2 ms and in loudness above 0.9.
  const std::vector<int16_t> again = Export(w.get(), QStringLiteral("plain-again.wav"));
  QVERIFY(std::abs(qint64(again.size()) - qint64(plain.size())) < 96);
  QVERIFY2(Follows(again, 0, plain, 300) > 0.9,
           qPrintable(QString::number(Follows(again, 0, plain, 300))));
}

void TestFormVoice::importGb18030() {
  const QString text = QStringLiteral("各位老师：\n请于今天<time>到会议室开会。");
  // Windows line endings, then encoded in GB18030.
  QString windows = text;
  windows.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  QStringEncoder gb("GB18030");
  QVERIFY(gb.isValid());
  const QByteArray bytes = gb(windows);
  const QString path = FDir->filePath(QStringLiteral("通知.txt"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  auto w = Open(QStringLiteral("旧内容"));
  QStringList captions;
  // The file dialog is scripted: its caption is recorded and the prepared file is returned.
  Dialogs::SetFileScript([&](const QString &caption) {
    captions << caption;
    return QStringList{path};
  });
  w->_importClick();
  QCOMPARE(captions, QStringList{QStringLiteral("导入文本")});
  QVERIFY(Logged(QStringLiteral("是否要从文件导入?")));
  // The content is decoded from GB18030, with its CR LF turned back into plain line breaks.
  QCOMPARE(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->toPlainText(), text);
}

void TestFormVoice::importAnsweredNo() {
  const QString path = FDir->filePath(QStringLiteral("a.txt"));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("new text");
  f.close();
  auto w = Open(QStringLiteral("旧内容"));
  Dialogs::SetFileScript([&](const QString &) { return QStringList{path}; });
  // A file is picked, but the confirmation is answered No, so the old content stays.
  FAnswer = QMessageBox::No;
  w->_importClick();
  QCOMPARE(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->toPlainText(), QStringLiteral("旧内容"));
}

void TestFormVoice::clearOnlyWhenIdle() {
  auto w = Open(kLong);
  w->_playClick();
  // The clear button does nothing while broadcasting and empties the content once stopped.
  w->RzToolButton9Click();
  QCOMPARE(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->toPlainText(), kLong);
  w->_stopClick();
  w->RzToolButton9Click();
  QVERIFY(Ctl<QPlainTextEdit>(w.get(), "_contenttext")->toPlainText().isEmpty());
}

void TestFormVoice::selectBackground() {
  auto w = Open();
  QVERIFY(!Ctl<QToolButton>(w.get(), "_Select")->isEnabled());
  // click() emits clicked, unlike setChecked, so the window's handler runs here.
  Ctl<QCheckBox>(w.get(), "_chkBG")->click();
  QVERIFY(Ctl<QToolButton>(w.get(), "_Select")->isEnabled());
  QVERIFY(Ctl<QLineEdit>(w.get(), "_BGSound")->isEnabled());
  const QString music = Tone(QStringLiteral("music"), 200);
  // Only a dialog with the "请选择" caption gets the music file; any other gets nothing.
  Dialogs::SetFileScript([&](const QString &caption) {
    return caption == QStringLiteral("请选择") ? QStringList{music} : QStringList{};
  });
  Ctl<QToolButton>(w.get(), "_Select")->click();
  QCOMPARE(Ctl<QLineEdit>(w.get(), "_BGSound")->text(), music);
  // Unticking disables both controls again.
  Ctl<QCheckBox>(w.get(), "_chkBG")->click();
  QVERIFY(!Ctl<QToolButton>(w.get(), "_Select")->isEnabled());
  QVERIFY(!Ctl<QLineEdit>(w.get(), "_BGSound")->isEnabled());
}

void TestFormVoice::downloadLink() {
  auto w = Open();
  // With no server address the link is disabled, and a click opens nothing.
  QVERIFY(!Ctl<QLabel>(w.get(), "RzURLLabel1")->isEnabled());
  w->RzURLLabel1Click();
  QVERIFY(FOpened.isEmpty());
  w->close();
  // Port 9 is never contacted, because the shell hook only records the address. The address is
  // taken when a window opens, so a new window is opened.
  ServerBase = QStringLiteral("http://127.0.0.1:9/");
  w = Open();
  QVERIFY(Ctl<QLabel>(w.get(), "RzURLLabel1")->isEnabled());
  QCOMPARE(Ctl<QLabel>(w.get(), "RzURLLabel1")->text().contains(QStringLiteral("下载更多")), true);
  w->RzURLLabel1Click();
  // The page address is the server base with IndexQZ.htm appended.
  QCOMPARE(FOpened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/IndexQZ.htm"))});
}

void TestFormVoice::closeBoxDuringBroadcast() {
  auto w = Open(kLong);
  Ctl<QSpinBox>(w.get(), "_PlayCount")->setValue(3);
  Ctl<QCheckBox>(w.get(), "_chkBG")->setChecked(true);
  w->_chkBGClick();
  Ctl<QLineEdit>(w.get(), "_BGSound")->setText(Tone(QStringLiteral("music"), 20000));
  QSignalSpy spoken(w.get(), &TfrmFormVoice::SpeechStarted);
  w->_playClick();
  QVERIFY(w->Broadcasting());
  QVERIFY(w->close()); // what the close box does
  QVERIFY(!w->isVisible());
  // Unlike during an export, a close is accepted while broadcasting and ends the broadcast at
  // once, with the music closed and no worker left.
  QVERIFY(!w->Broadcasting());
  QVERIFY(!w->_MediaPlayerBG->IsOpen());
  QCOMPARE(w->SpeechWorkers().Running(), 0); // stopped with the window
  // No further speech comes in the next 1.5 s.
  QVERIFY(!spoken.wait(1500));
  TQuery q;
  q.Exec(QStringLiteral("select PlayCount, ContentText from _VoiceConfig"));
  // The settings were saved on this close as well.
  QCOMPARE(q.Int(QStringLiteral("PlayCount")), 3);
  QCOMPARE(q.Str(QStringLiteral("ContentText")), kLong);
}

void TestFormVoice::closeButtonDuringBroadcast() {
  auto w = Open(kLong);
  w->_playClick();
  // The close button ends the broadcast and hides the window.
  Ctl<QToolButton>(w.get(), "RzToolButton4")->click();
  QVERIFY(!w->isVisible());
  QVERIFY(!w->Broadcasting());
  // Escape (reject) ends the broadcast too.
  w = Open(kLong);
  w->_playClick();
  w->reject();
  QVERIFY(!w->Broadcasting());
}

// Deleted while it speaks (the program ending): the speech is cut off and no report of its
// worker reaches the window afterwards.
void TestFormVoice::windowDeletedMidSpeech() {
  auto w = Open(kLong);
  // Three repetitions, so the window is destroyed with more speech still to come.
  Ctl<QSpinBox>(w.get(), "_PlayCount")->setValue(3);
  w->_playClick();
  QVERIFY(w->Broadcasting());
  QCOMPARE(w->SpeechWorkers().Running(), 1);
  // The window is destroyed while one worker speaks.
  w.reset();
  // The voice speaks on for the next window.
  QVERIFY(AnnouncementVoice().Speak(QStringLiteral("好"))->WaitUntilDone(30000));
}

void TestFormVoice::executeIsModal() {
  // A window on the stack, run through Execute.
  TfrmFormVoice w;
  bool modal = false;
  QString loaded;
  TQuery().Exec(QStringLiteral("update _VoiceConfig set ContentText=?"), {QStringLiteral("载入")});
  // This runs once Execute's event loop is running. It checks that this window is the active modal
  // widget and that the stored text was loaded, then changes the text and closes, which ends
  // Execute.
  QTimer::singleShot(0, &w, [&] {
    modal = QApplication::activeModalWidget() == &w;
    loaded = Ctl<QPlainTextEdit>(&w, "_contenttext")->toPlainText();
    Ctl<QPlainTextEdit>(&w, "_contenttext")->setPlainText(QStringLiteral("关闭时保存"));
    w.close();
  });
  w.Execute();
  QVERIFY(modal);
  QCOMPARE(loaded, QStringLiteral("载入"));
  TQuery q;
  q.Exec(QStringLiteral("select ContentText from _VoiceConfig"));
  // Closing saved the changed text.
  QCOMPARE(q.Str(QStringLiteral("ContentText")), QStringLiteral("关闭时保存"));
}

// QTEST_MAIN makes a QApplication, which the widgets need.
QTEST_MAIN(TestFormVoice)
#include "tst_formvoice.moc"
