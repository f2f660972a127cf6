/*
 * Holds the process-wide pointer to the installed UI services and falls back to one shared Qt
 * implementation while that pointer is null. The twip conversions ask services() on each call, so
 * the installed services also decide the pixel size. The other functions decode message box
 * styles, split filter texts, check paths and run a repaint callback on the interface thread.
 */
#include "platform/ui/ui.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <utility>

namespace norvik::ui {

namespace {
std::atomic<UiServices *> g_installed{nullptr};

UiServices &production() {
  static QtUiServices qt;
  return qt;
}
}  // namespace

UiServices &services() {
  UiServices *s = g_installed.load();
  return s ? *s : production();
}

UiServices *setServices(UiServices *s) { return g_installed.exchange(s); }

QList<int32_t> answersOf(int32_t style) {
  switch (style & kButtonsMask) {
    case vbOKCancel:
      return {vbOK, vbCancel};
    case vbAbortRetryIgnore:
      return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel:
      return {vbYes, vbNo, vbCancel};
    case vbYesNo:
      return {vbYes, vbNo};
    case vbRetryCancel:
      return {vbRetry, vbCancel};
    default:
      return {vbOK};
  }
}

// The default-button bits shifted down by 8 give an index from 0 to 3. vbYesNo + vbDefaultButton2
// is 4 + 256: index 1 of {vbYes, vbNo}, so vbNo. An index past the last button falls back to the
// first answer.
int32_t defaultAnswerOf(int32_t style) {
  const QList<int32_t> answers = answersOf(style);
  const int index = (style & kDefaultButtonMask) >> 8;
  return index < answers.size() ? answers[index] : answers.first();
}

QList<FileFilter> parseFilter(const QString &filter) {
  static const QRegularExpression separator(QStringLiteral("[|\\x{0}]"));
  const QStringList parts = filter.split(separator);
  QList<FileFilter> out;
  // Takes whole pairs only, so a last part without a partner is dropped: "Text|*.txt|" splits into
  // three parts and yields one entry.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;  // end of the list
    FileFilter f;
    f.description = parts[i];
    for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString t = p.trimmed();
      if (!t.isEmpty()) f.patterns << t;
    }
    out << f;
  }
  return out;
}

bool isLocalFile(const QString &path) {
  if (path.isEmpty() || path.contains(QChar(0))) return false;
  // A URL (scheme of two or more letters and a colon) is not a local file.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  // "C:/a.txt" gets past this test, because the pattern needs a second character before the colon.
  if (scheme.match(path).hasMatch()) return false;
  const QFileInfo info(path);
  return info.isFile();
}

namespace {
// Set and run on the interface thread only.
std::function<void()> &painter() {
  static std::function<void()> p;
  return p;
}

bool onInterfaceThread() {
  const QCoreApplication *app = QCoreApplication::instance();
  // Without an application object there is no interface thread, and the answer is false.
  return app && QThread::currentThread() == app->thread();
}
}  // namespace

void keepPainting() {
  if (!onInterfaceThread()) return;
  // A copy: the painter may replace itself while it runs.
  if (const std::function<void()> p = painter()) p();
}

std::function<void()> setKeepPainting(std::function<void()> p) {
  return std::exchange(painter(), std::move(p));
}

double twipsToPixelsX(double twips) { return twips / services().twipsPerPixelX(); }
double twipsToPixelsY(double twips) { return twips / services().twipsPerPixelY(); }
double pixelsToTwipsX(double pixels) { return pixels * services().twipsPerPixelX(); }
double pixelsToTwipsY(double pixels) { return pixels * services().twipsPerPixelY(); }

}  // namespace norvik::ui
