#pragma once
// The analyzer add-ins of the address-dialog generation (Nuvra, Quessa, Rindal, Tulvo, Ostel):
// the values each deliverable sets, the module state of a loaded add-in (settings key, the one
// instrument session, the address dialog), the contract class with the frame of its capture,
// the address dialog template, and each instrument's capture procedure.
#include "addins/analyzer/log.h"
#include "addins/common/contract.h"
#include "addins/common/dialogs.h"
#include "platform/automation/dispatch.h"
#include "platform/io/session.h"
#include "shared/product.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QString>
#include <QUuid>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;

namespace norvik::analyzer {

inline const QString kModuleKey = QString::fromLatin1(kSettingsKey);
inline const QString kTitle = QString::fromLatin1(kProgramTitle);
inline const QString kDefaultAddress = QStringLiteral("GPIB::17");
// Largest plot or learn string read on past a full buffer before the rest is cleared.
constexpr int64_t kMaxReadOn = int64_t(16) << 20;

class AnalyzerModule;
class FVR_Dlg;
class INorvik;

// The procedures in which the deliverables differ; each family's table holds its own.
struct AnalyzerStrategies {
  // The deliverable's controls on the dialog's "Instrument" tab.
  void (*buildInstrumentTab)(FVR_Dlg &d, QWidget *tab, QVBoxLayout *layout);
  // Whether the dialog, about to be shown, must open on "Set I/O" to find the instrument.
  bool (*needsSetIo)(FVR_Dlg &d);
  // The capture after the connect loop (not run when it was cancelled).
  void (*capture)(AnalyzerModule &m, INorvik &o);
  // "Select Address": the check of the address now in the box; nullptr: it is only copied.
  void (*checkAddress)(FVR_Dlg &d, const QString &address) = nullptr;
  // The deliverable's further dialog values: read when the dialog is shown, written by OK.
  void (*loadOptions)(FVR_Dlg &d) = nullptr;
  void (*saveOptions)(FVR_Dlg &d) = nullptr;
};

// The standard set-up check: without an address in the box the dialog opens on "Set I/O" with
// the default address in the box.
bool needsSetIoWithoutAddress(FVR_Dlg &d);

struct Family {
  QString deliverable;
  QString menuName;
  int32_t dataType, actionType;  // at creation
  QUuid clsid;
  QString caption{};      // the dialog's caption
  QString dialogName{};   // the dialog's object name
  QString dialogKey{};    // the key of the dialog's values (see ownDialogKey, dialogSetsModuleKey)
  QString section{};      // settings section
  QString addressName{};  // value name of the address
  QString storedDefault{};               // address when none is stored
  QString supported{};                   // SupportedInstruments (empty: no such member)
  QString boxDefault = kDefaultAddress;  // the address put into an empty address box
  // The dialog keeps its values under dialogKey; otherwise under the module key.
  bool ownDialogKey = false;
  // Creating the dialog sets the module key to dialogKey.
  bool dialogSetsModuleKey = false;
  // A new session and a new dialog for every capture; otherwise both are kept.
  bool sessionPerCapture = false;
  // Written after opening a session; the reply must contain identifyModel (empty: no query).
  QString identifyQuery{}, identifyModel{};
  // The failed-connection message asks Retry or Cancel; otherwise it has an OK button.
  bool retryOnFailedConnect = false;
  QString executeAnswer{};  // Execute's answer to action 1 (empty for the others)
  // The "Searching for Instruments..." text on the "Set I/O" tab, and pending events run during
  // the search.
  bool searchingMessage = true;
  bool searchErrorMessage = false;  // a failed search is reported
  // The identification label lblId, its caption label (empty: none) and its text at creation.
  bool idLabel = true;
  QString idCaption{}, idInitial{};
  const AnalyzerStrategies *strategies = nullptr;
};

// The widget with its control name as object name.
template <class W>
W *named(W *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The description of an error for a message box.
QString errorText(const std::exception &e);
// Output that stopped before its end: the message names the instrument and what of it arrived.
// Nothing of it is delivered.
void reportCut(const QString &what, const QString &address, const std::exception &e);

const Family &nuvraFamily();
const Family &quessaFamily();
const Family &rindalFamily();
const Family &tulvoFamily();
const Family &ostelFamily();
const Family &buildFamily();

class FVR_Dlg;

// Everything one loaded add-in shares.
class AnalyzerModule {
 public:
  AnalyzerModule(const Family &family);
  ~AnalyzerModule();
  const Family &family() const { return family_; }

  QString settingsKey = kModuleKey;  // the module key
  std::unique_ptr<io::Session> session;

  // The key and section the dialog keeps its values under.
  QString dialogKey() const;
  QString setting(const QString &name, const QString &fallback = {}) const;
  void saveSetting(const QString &name, const QString &value) const;

  FVR_Dlg &dialog();
  bool hasDialog() const { return bool(dialog_); }
  void dropDialog();
  // Opens a new session on the address in place of the open one; throws when it cannot.
  void open(const QString &address);

 private:
  const Family &family_;
  addin::DialogHolder<FVR_Dlg> dialog_;
};

class INorvik : public Dispatchable<INorvik>, public addin::FamilyContract<AnalyzerModule> {
 public:
  using FamilyContract::FamilyContract;
  static const DispatchTable<INorvik> &dispatchTable();

  void GetDataFromInstrument();
  QString instrumentAddress() const;
  // The comment the dialog held when this capture began.
  const QString &comment() const { return comment_; }

 private:
  void capture();
  QString comment_;
};

// The address dialog: tab "Instrument" (the deliverable's options) and tab "Set I/O".
class FVR_Dlg : public QDialog {
  Q_OBJECT
 public:
  FVR_Dlg(AnalyzerModule &module);
  ~FVR_Dlg() override;

  void showDialog(bool doShow);
  QString instrumentAddress() const;
  bool cancel() const { return cancel_; }
  void setCancel(bool c) { cancel_ = c; }
  bool hasInstrumentID() const { return false; }
  bool appendChosen() const;
  QString comment() const;
  AnalyzerModule &module() const { return module_; }

  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdFindPorts_Click();
  void cmdCopyAddress_Click();
  void refreshAddressList();
  void fillAddressList();
  // Shows the dialog modally on "Set I/O" while the address list fills.
  void showSetIo();

  QTabWidget *SSTab1 = nullptr;
  QPushButton *cmdOK = nullptr;
  QPushButton *cmdCancel = nullptr;
  QLabel *Label2 = nullptr;
  QLineEdit *txtAddress = nullptr;
  QLabel *Label1 = nullptr;
  QListWidget *lstAvailableAddressList = nullptr;
  QPushButton *cmdFindPorts = nullptr;
  QPushButton *cmdCopyAddress = nullptr;
  QLabel *lblId = nullptr;
  QLabel *txtSearchingMsg = nullptr;
  // Nuvra.
  QRadioButton *optTraceAll = nullptr, *optTrace1 = nullptr, *optTrace2 = nullptr;
  QCheckBox *chkAppend = nullptr;
  QLabel *lblPencolor = nullptr;
  QComboBox *cboPenColor1 = nullptr;
  QPushButton *cmdOpen = nullptr, *cmdSave = nullptr;
  // Quessa, Tulvo.
  QLabel *lblMsg = nullptr;
  // Rindal.
  QLineEdit *txtComment = nullptr;
  QRadioButton *optHPGL2 = nullptr, *optPCL = nullptr;
  // Ostel (and chkAppend).
  QCheckBox *chkTrace[2] = {nullptr, nullptr};
  QLabel *lblAppendMsg = nullptr;
  bool traceChecked(int i) const;

 protected:
  void reject() override { cmdCancel_Click(); }

 private:
  void loadDialogSettings();
  void saveDialogSettings();
  bool eventFilter(QObject *watched, QEvent *event) override;

  AnalyzerModule &module_;
  bool cancel_ = false;
};

// The Ostel's progress window.
class frmProgressBar : public QWidget {
  Q_OBJECT
 public:
  frmProgressBar();
  void setProgressMessage(const QString &text);
  void showProgressBar(int PBmin, int PBmax, int PBstart = 0);
  int pbValue() const;
  void setPBvalue(int v);
  void closeProgressBar();

  QLabel *lblProgress = nullptr;
  QProgressBar *ProgressBar1 = nullptr;
};

// The Ostel's plot, built from the analyzer's annotation and trace dumps.
namespace ostel {
struct Traces {
  bool a = true, b = false;
};
// The command's characters and its terminator (byte 3 after a label, else ';').
void appendCommand(QByteArray &buffer, const QString &command);
// The annotation line as label text: no line end, nothing that ends a label or a command early.
QString labelText(const QString &line);
// The full plot: scale, grid, axis numbers, labels, the checked traces, the marker. Stores the
// next free pen as "Pen".
void buildPlot(AnalyzerModule &m, io::Session &s, QByteArray &buffer, Traces traces,
               frmProgressBar &progress);
// The checked traces only, in the stored pen, for appending to a plot in the host.
void appendPlot(AnalyzerModule &m, io::Session &s, QByteArray &buffer, Traces traces,
                frmProgressBar &progress);
void returnToLocal(io::Session &s);
}  // namespace ostel

// Capture procedures.
namespace capture {
void nuvra(AnalyzerModule &m, INorvik &o);
void quessa(AnalyzerModule &m, INorvik &o);
// With the comment the dialog held.
void rindal(AnalyzerModule &m, INorvik &o);
void tulvo(AnalyzerModule &m, INorvik &o);
// With the traces and the append choice of the dialog.
void ostel(AnalyzerModule &m, INorvik &o);
// The plot that follows a plot command, to its end (addin::plotEnd); the first byte may take
// `firstByteMs`. A plot cut by a closed connection, or nothing at all, throws io::IoError (what
// arrived, from where).
QByteArray readPlot(io::Session &s, int32_t firstByteMs);
// Nuvra: the pen number of every pen select replaced by `pen`.
void setPenColor(QByteArray &bytes, char pen);
// Rindal: the comment with every character that could end or inject a command removed.
QString safeComment(const QString &comment);
}  // namespace capture

// Nuvra setup files.
namespace nuvraSettings {
QString openSettingsFile(QWidget *owner);
QString saveSettingsToFile(QWidget *owner);
void sendSettingsToInstrument(AnalyzerModule &m, const QString &path, const QString &address);
void getSettingsFromInstrument(AnalyzerModule &m, const QString &path, const QString &address);
constexpr int32_t kLearnBytes = 1200;
}  // namespace nuvraSettings

}  // namespace norvik::analyzer
