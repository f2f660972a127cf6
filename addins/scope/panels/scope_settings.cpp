/*
 * Builds the group of radio buttons for the transfers a family supports and, on request, carries
 * out the checked one. The constructor reads the family's flags and texts to decide which buttons
 * exist and how they are captioned. runSelected first requires an open session, then lets the user
 * choose a file, and only then talks to the instrument under a busy pointer. An empty path from
 * the file dialog ends the run with nothing transferred.
 */
#include "addins/scope/panels/scope_settings.h"
#include "addins/scope/log.h"

#include "addins/scope/core/scope_addin.h"
#include "addins/scope/core/settings_transfer.h"
#include "addins/scope/panels/settings_files.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace norvik::scope {

namespace {

// W needs a constructor taking text and parent, as QGroupBox, QRadioButton and QLabel have. The
// parent owns the new widget, so nothing here deletes it.
template <class W>
W *named(QWidget *parent, const char *name, const QString &caption) {
  auto *w = new W(caption, parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The owner shows the busy pointer while the instrument is talked to.
class BusyPointer {
 public:
  // A null widget is accepted: both the constructor and the destructor then do nothing.
  explicit BusyPointer(QWidget *w) : w_(w) {
    if (w_) w_->setCursor(Qt::WaitCursor);
  }
  // Runs when the enclosing block ends, also when an exception leaves it. The widget goes back to
  // the pointer it inherits, not to one set on it earlier.
  ~BusyPointer() {
    if (w_) w_->unsetCursor();
  }
  // A copy would take the busy pointer away as soon as the first of the two objects died.
  BusyPointer(const BusyPointer &) = delete;
  BusyPointer &operator=(const BusyPointer &) = delete;

 private:
  // Not owned; the widget has to outlive the block that holds this object.
  QWidget *w_;
};

}  // namespace

// The module is kept by reference and read again in runSelected, so it must outlive the frame.
ScopeSettingsFrame::ScopeSettingsFrame(AddinModule &module, QWidget *parent)
    : QWidget(parent), module_(module) {
  setObjectName(QStringLiteral("ScopeSettingsFrame"));
  auto *outer = new QVBoxLayout(this);
  const Family &family = module_.family();
  const SettingsPanelTexts &texts = family.settingsPanel;
  Frame1 = named<QGroupBox>(this, "Frame1", QString::fromUtf16(texts.frame));
  Frame1->setProperty("tag", QStringLiteral("1015"));
  outer->addWidget(Frame1);
  // The stretch takes up the spare height, which keeps the group box at the top of the frame.
  outer->addStretch(1);

  // The options of the build: setups always, masks and trace files where the build has them.
  auto *layout = new QVBoxLayout(Frame1);
  // A caption from the family's texts wins. Without one, a family with trace files gets the
  // starred caption, whose star points to the note in Label4, and other families get the plain
  // one.
  optSaveToFile =
      named<QRadioButton>(Frame1, "optSaveToFile",
                          texts.save          ? QString::fromUtf16(texts.save)
                          : family.traceFiles ? QStringLiteral("Save setup and trace to file *")
                                              : QStringLiteral("Save setup to file"));
  if (texts.saveTag) optSaveToFile->setProperty("tag", QString::fromUtf16(texts.saveTag));
  layout->addWidget(optSaveToFile);
  if (family.maskFiles) {
    optSaveMask = named<QRadioButton>(Frame1, "optSaveMask", QStringLiteral("Save mask to file"));
    optLoadMask =
        named<QRadioButton>(Frame1, "optLoadMask", QStringLiteral("Recall mask to scope"));
    layout->addWidget(optSaveMask);
    layout->addWidget(optLoadMask);
  }
  optSendToScope = named<QRadioButton>(Frame1, "optSendToScope", QString::fromUtf16(texts.send));
  if (texts.sendTag) optSendToScope->setProperty("tag", QString::fromUtf16(texts.sendTag));
  layout->addWidget(optSendToScope);
  // All the options share Frame1 as parent, so Qt keeps them mutually exclusive. Checking this one
  // gives runSelected a selection from the start.
  optSaveToFile->setChecked(true);
  if (family.traceFiles) {
    optLoadTIFF =
        named<QRadioButton>(Frame1, "optLoadTIFF", QStringLiteral("Recall trace to scope"));
    optSendToScopeTIFF = named<QRadioButton>(Frame1, "optSendToScopeTIFF",
                                             QStringLiteral("Recall setup and trace to scope **"));
    layout->addWidget(optLoadTIFF);
    layout->addWidget(optSendToScopeTIFF);
    layout->addSpacing(12);
    Label3 = named<QLabel>(Frame1, "Label3", QStringLiteral("Note:"));
    Label4 = named<QLabel>(
        Frame1, "Label4",
        QStringLiteral("*Both setup and trace will be saved with the same filename."));
    Label2 = named<QLabel>(
        Frame1, "Label2",
        QStringLiteral("**Both setup and trace with the same filename will be recalled"));
    // Wrapping keeps the long notes from forcing the frame to their full width.
    for (QLabel *l : {Label3, Label4, Label2}) {
      l->setWordWrap(true);
      layout->addWidget(l);
    }
  }
  layout->addStretch(1);
}

ScopeSettingsFrame::~ScopeSettingsFrame() = default;

void ScopeSettingsFrame::setMaskOptionsEnabled(bool on) {
  // Both mask options are created together, so this one test covers the two of them.
  if (!optLoadMask) return;
  optLoadMask->setEnabled(on);
  optSaveMask->setEnabled(on);
}

void ScopeSettingsFrame::runSelected(QWidget *owner) {
  CErrorHandler &eh = module_.errors();
  eh.addToStack(QStringLiteral("cmdOK_click"));
  // Every transfer talks to the instrument; without a session (Find Instrument was cancelled)
  // the user is told at once instead of choosing a file for nothing.
  if (!module_.utilities.session()) {
    eh.handleError(QStringLiteral("isConnected, Error "), CErrorHandler::kShowMessage, 115,
                   ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
    return;
  }
  CScope &scope = module_.scope();
  // Filled by the file dialog functions through their reference parameter, then read by the
  // transfer lambdas below.
  QString path;
  // A failing step is passed over and logged (the transfers report what the user must know)
  // and the pointer always comes back.
  const auto selected = [](QRadioButton *o) { return o && o->isChecked(); };
  // The selected helper tests for null first, so this chain can name options that the family does
  // not have.
  if (selected(optSaveToFile)) {
    // The dialog comes before BusyPointer in every branch, so the user chooses a file with the
    // normal pointer and sees the busy one only during the transfer.
    if (!modSettings::saveSettingsToFile(module_, owner, path, QStringLiteral(".scp")).isEmpty()) {
      BusyPointer busy(owner);
      attempt("read the setup from the instrument",
              [&] { modSettings::getSettingsFromScope(module_, path); });
      // The trace is read under the path chosen for the setup, without a second dialog. It has its
      // own attempt, so a setup that could not be read does not keep the trace from being tried.
      if (module_.family().traceFiles)
        attempt("read the trace picture from the instrument", [&] { scope.GetTIFF(path); });
    }
  } else if (selected(optSaveMask)) {
    if (!modSettings::saveSettingsToFile(module_, owner, path, QStringLiteral(".msk")).isEmpty()) {
      BusyPointer busy(owner);
      attempt("read the mask from the instrument", [&] { scope.GetMask(path); });
    }
  } else if (selected(optLoadMask)) {
    if (!modSettings::openSettingsFile(module_, owner, path, QStringLiteral(".msk")).isEmpty()) {
      BusyPointer busy(owner);
      attempt("send the mask to the instrument", [&] { scope.LoadMask(path); });
    }
  } else if (selected(optSendToScope)) {
    if (!modSettings::openSettingsFile(module_, owner, path, QStringLiteral(".scp")).isEmpty()) {
      BusyPointer busy(owner);
      attempt("send the setup to the instrument",
              [&] { modSettings::sendSettingsToScope(module_, path); });
    }
  } else if (selected(optLoadTIFF)) {
    if (!modSettings::openSettingsFile(module_, owner, path, QStringLiteral(".tif")).isEmpty()) {
      BusyPointer busy(owner);
      attempt("send the trace picture to the instrument", [&] { scope.LoadTIFF(path); });
    }
  } else if (selected(optSendToScopeTIFF)) {
    // Only the setup file is asked for. The same path then serves both steps, setup first and
    // trace second, matching how the save option stores the pair.
    if (!modSettings::openSettingsFile(module_, owner, path, QStringLiteral(".scp")).isEmpty()) {
      BusyPointer busy(owner);
      attempt("send the setup to the instrument",
              [&] { modSettings::sendSettingsToScope(module_, path); });
      attempt("send the trace picture to the instrument", [&] { scope.LoadTIFF(path); });
    }
  }
}

}  // namespace norvik::scope
