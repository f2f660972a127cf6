#pragma once
// The one seam for everything modal or outside the window: message boxes, beeps, file and
// print dialogs, the help and document launcher, the modal-dialog runner, sleeps, clocks
// and pending events. Production code calls services(); tests install a scripted
// implementation (testing/ui) that answers and records instead of showing windows.
#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QDialog;
class QPrinter;
class QWidget;

namespace norvik::ui {

// Message box style flags, as the runtime's MsgBox takes them.
enum MsgBoxStyle : int32_t {
  vbOKOnly = 0,
  vbOKCancel = 1,
  vbAbortRetryIgnore = 2,
  vbYesNoCancel = 3,
  vbYesNo = 4,
  vbRetryCancel = 5,
  vbCritical = 16,
  vbQuestion = 32,
  vbExclamation = 48,
  vbInformation = 64,
  vbDefaultButton1 = 0,
  vbDefaultButton2 = 256,
  vbDefaultButton3 = 512,
  vbMsgBoxHelpButton = 16384,
};
constexpr int32_t kButtonsMask = 0x7;
constexpr int32_t kIconMask = 0x70;
constexpr int32_t kDefaultButtonMask = 0x300;

// Message box answers.
enum MsgBoxResult : int32_t {
  vbOK = 1,
  vbCancel = 2,
  vbAbort = 3,
  vbRetry = 4,
  vbIgnore = 5,
  vbYes = 6,
  vbNo = 7,
};

// The answers a box with these style flags offers, in button order.
QList<int32_t> answersOf(int32_t style);
// The answer of the default button of a box with these style flags.
int32_t defaultAnswerOf(int32_t style);

// File dialog option flags (the values of the platform's common dialog flags).
enum FileDialogFlag : uint32_t {
  OFN_READONLY = 0x1,
  OFN_OVERWRITEPROMPT = 0x2,
  OFN_HIDEREADONLY = 0x4,
  OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
};

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  QWidget *owner = nullptr;
  // Pairs of description and pattern, each followed by "|" (or by a NUL character):
  // "Text files (*.txt)|*.txt|All files|*.*|". Several patterns are separated by ";".
  QString filter;
  QString initialDir;
  QString fileName;         // proposed file name (may hold a folder)
  QString defaultExt;       // appended when the user types a name without extension; dot optional
  int32_t filterIndex = 1;  // entry preselected, counted from 1 (0 counts as 1)
  uint32_t flags = 0;       // FileDialogFlag bits
  QString title;            // empty: the platform's default title
};

struct FileDialogResult {
  bool accepted = false;    // false: the user cancelled (or the dialog failed)
  QString path;             // full path chosen; empty when cancelled
  int32_t filterIndex = 0;  // entry selected when the dialog closed, counted from 1
};

// One filter entry of a filter text.
struct FileFilter {
  QString description;
  QStringList patterns;
};
// Splits "desc|pattern|desc|pattern|" (or the same with NUL separators) into entries.
QList<FileFilter> parseFilter(const QString &filter);

struct PrintDialogOptions {
  bool setupOnly = false;   // the print-setup form: printer and page, no page range
  bool noSelection = true;  // no "selection" print range
  bool printToFile = true;  // offer printing to a PDF file (also when no printer exists)
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Shows a message box; `style` holds buttons, icon, default button and Help button flags.
  // An empty title means the program's title. Returns a MsgBoxResult.
  virtual int32_t messageBox(const QString &prompt, int32_t style = vbOKOnly,
                             const QString &title = {}, const QString &helpFile = {},
                             int32_t helpContext = 0) = 0;
  virtual void beep() = 0;

  virtual FileDialogResult fileDialog(const FileDialogRequest &request) = 0;

  // Lets the user choose printer, page setup and output (a PDF file when no printer is
  // installed). True when confirmed; `printer` then holds the choice. Cancel leaves it as it was.
  virtual bool printDialog(QPrinter &printer, const PrintDialogOptions &options = {},
                           QWidget *parent = nullptr) = 0;

  // Opens a local help file at a context (0: its start page) with the desktop's handler.
  virtual bool openHelp(const QString &helpFile, int32_t context = 0) = 0;
  // Opens a local document with the desktop's handler. Refuses anything not a local file.
  virtual bool openDocument(const QString &path) = 0;
  // Starts a program with an argument list (never through a shell) and does not wait.
  virtual bool startProgram(const QString &program, const QStringList &arguments) = 0;

  // Runs a dialog modally and returns its result code (QDialog::Accepted / Rejected / done(n)).
  virtual int runModal(QDialog &dialog) = 0;

  // Blocks the interface thread for `ms` milliseconds without handling window events.
  virtual void sleep(uint32_t ms) = 0;
  // Milliseconds since the system started, 32 bits, wrapping.
  virtual uint32_t tickCount() = 0;
  virtual QDateTime now() = 0;
  // Lets pending window events run (only where a long procedure lets the window repaint).
  virtual void doEvents() = 0;

  // Size of one pixel of the screen in twips (1/1440 inch): 15 at 96 dpi.
  virtual double twipsPerPixelX() = 0;
  virtual double twipsPerPixelY() = 0;
};

// The services in force: the installed ones, or the Qt production services.
UiServices &services();
// Installs `s` (nullptr: back to production); returns what was installed before.
UiServices *setServices(UiServices *s);

// Installs services for the life of the object and puts the previous ones back.
class ScopedServices {
 public:
  explicit ScopedServices(UiServices &s) : previous_(setServices(&s)) {}
  ~ScopedServices() { setServices(previous_); }
  ScopedServices(const ScopedServices &) = delete;
  ScopedServices &operator=(const ScopedServices &) = delete;

 private:
  UiServices *previous_;
};

// Conveniences over services().
inline int32_t msgBox(const QString &prompt, int32_t style = vbOKOnly, const QString &title = {},
                      const QString &helpFile = {}, int32_t helpContext = 0) {
  return services().messageBox(prompt, style, title, helpFile, helpContext);
}
inline void beep() { services().beep(); }
inline void doEvents() { services().doEvents(); }
inline uint32_t tickCount() { return services().tickCount(); }

// Long work on the interface thread calls keepPainting() now and then (the file writers after
// each block). A window shown for that work (the wait window) repaints itself from it; no
// pending event runs. Does nothing on other threads, or when no window asked for it.
void keepPainting();
// Sets what keepPainting() runs (empty: nothing) and returns what it ran before.
std::function<void()> setKeepPainting(std::function<void()> painter);

double twipsToPixelsX(double twips);
double twipsToPixelsY(double twips);
double pixelsToTwipsX(double pixels);
double pixelsToTwipsY(double pixels);

// Production services over Qt.
class QtUiServices : public UiServices {
 public:
  int32_t messageBox(const QString &prompt, int32_t style, const QString &title,
                     const QString &helpFile, int32_t helpContext) override;
  void beep() override;
  FileDialogResult fileDialog(const FileDialogRequest &request) override;
  bool printDialog(QPrinter &printer, const PrintDialogOptions &options, QWidget *parent) override;
  bool openHelp(const QString &helpFile, int32_t context) override;
  bool openDocument(const QString &path) override;
  bool startProgram(const QString &program, const QStringList &arguments) override;
  int runModal(QDialog &dialog) override;
  void sleep(uint32_t ms) override;
  uint32_t tickCount() override;
  QDateTime now() override;
  void doEvents() override;
  double twipsPerPixelX() override;
  double twipsPerPixelY() override;
};

// Dialogs shown without an owner (the add-ins' capture and find-instrument dialogs) open over
// the window that is active when they appear, centred on it, and stay in front of it; a dialog
// placed by its code (or moved by the user) keeps its place. The first showing and every later
// one land on the same spot. Installs itself once on the application; the main window calls it.
void placeOwnerlessDialogs();

// Moves the top-level `window` so that its frame is centred over the frame of `owner`'s window,
// kept on the owner's screen. Before a window is first shown its frame is not known yet: it is
// taken to be like the owner's, so that the first showing lands where later ones do. Returns
// where the frame's top left corner goes.
QPoint centreOver(QWidget &window, const QWidget &owner);

// Checks that `path` names an existing local file (not a URL, not a folder). Used by the
// launcher before it hands a path to the desktop.
bool isLocalFile(const QString &path);

}  // namespace norvik::ui
