// The Nuvra add-in: a network analyzer that plots both traces or one over the bus; its dialog
// chooses the traces, appending and the pen, and saves and sends the analyzer's setup files.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "platform/automation/errors.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace norvik::analyzer {

namespace {

// A single trace is appended by default, in the pen chosen beside it.
void updateTraceOptions(FVR_Dlg &d) {
  const bool single = d.optTrace1->isChecked() || d.optTrace2->isChecked();
  // Runs on each click of a trace button and overwrites what the user set in the box: All clears
  // it, Trace 1 or Trace 2 checks it.
  d.chkAppend->setChecked(single);
  d.lblPencolor->setVisible(single);
  d.cboPenColor1->setVisible(single);
}

void cmdOpen_Click(FVR_Dlg &d) {
  const QString path = nuvraSettings::openSettingsFile(&d);
  // An empty path ends the click before the cursor changes or the instrument is addressed.
  if (path.isEmpty()) return;
  d.setCursor(Qt::WaitCursor);
  // The address comes from the box, so an edit not yet confirmed with OK already counts.
  nuvraSettings::sendSettingsToInstrument(d.module(), path, d.txtAddress->text());
  d.unsetCursor();
}

// The counterpart of cmdOpen_Click: here the path names the target, and the instrument is the
// source.
void cmdSave_Click(FVR_Dlg &d) {
  const QString path = nuvraSettings::saveSettingsToFile(&d);
  if (path.isEmpty()) return;
  d.setCursor(Qt::WaitCursor);
  nuvraSettings::getSettingsFromInstrument(d.module(), path, d.txtAddress->text());
  d.unsetCursor();
}

void buildTab(FVR_Dlg &d, QWidget *tab, QVBoxLayout *l) {
  auto *frame = named(new QGroupBox(QStringLiteral("Select Trace"), tab), "Frame1");
  auto *fl = new QGridLayout(frame);
  d.optTraceAll = named(new QRadioButton(QStringLiteral("All"), frame), "optTraceAll");
  d.optTrace1 =
      named(new QRadioButton(QStringLiteral("Trace 1 only (no grids)"), frame), "optTrace1");
  d.optTrace2 =
      named(new QRadioButton(QStringLiteral("Trace 2 only (no grids)"), frame), "optTrace2");
  // Set before the buttons are connected, and setChecked emits no clicked signal in any case, so
  // updateTraceOptions does not run here. That is why the pen controls are hidden explicitly
  // below.
  d.optTraceAll->setChecked(true);
  d.chkAppend =
      named(new QCheckBox(QStringLiteral("Append to existing chart"), frame), "chkAppend");
  d.lblPencolor = named(new QLabel(QStringLiteral("Pen color:"), frame), "lblPencolor");
  d.cboPenColor1 = named(new QComboBox(frame), "cboPenColor1");
  // Each entry must begin with its one-digit pen number: the text is stored whole, and
  // capture::nuvra takes its first character as the pen, so "2 - Red" gives '2'.
  d.cboPenColor1->addItems(
      {"1 - Black", "2 - Red", "3 - Green", "4 - Yellow", "5 - Blue", "6 - Magenta", "7 - Cyan"});
  d.cboPenColor1->setCurrentIndex(1);
  // Out of sight until a single trace is chosen.
  d.lblPencolor->setVisible(false);
  d.cboPenColor1->setVisible(false);
  fl->addWidget(d.optTraceAll, 0, 0);
  fl->addWidget(d.optTrace1, 1, 0);
  fl->addWidget(d.optTrace2, 2, 0);
  fl->addWidget(d.chkAppend, 3, 0);
  fl->addWidget(d.lblPencolor, 1, 1);
  fl->addWidget(d.cboPenColor1, 2, 1);
  // Reacts to clicked, not toggled, so one change of trace runs the update once, although two
  // buttons change state. With d as context the connections end with the dialog, which keeps the
  // captured pointer valid.
  for (QRadioButton *b : {d.optTraceAll, d.optTrace1, d.optTrace2})
    QObject::connect(b, &QRadioButton::clicked, &d, [p = &d] { updateTraceOptions(*p); });
  l->addWidget(frame);
  auto *frame2 = named(new QGroupBox(QStringLiteral("Instrument settings"), tab), "Frame2");
  auto *f2 = new QHBoxLayout(frame2);
  d.cmdOpen = named(new QPushButton(QStringLiteral("Get settings from file"), frame2), "cmdOpen");
  d.cmdSave = named(new QPushButton(QStringLiteral("Save settings to file"), frame2), "cmdSave");
  f2->addWidget(d.cmdOpen);
  f2->addWidget(d.cmdSave);
  QObject::connect(d.cmdOpen, &QPushButton::clicked, &d, [p = &d] { cmdOpen_Click(*p); });
  QObject::connect(d.cmdSave, &QPushButton::clicked, &d, [p = &d] { cmdSave_Click(*p); });
  l->addWidget(frame2);
}

// "ID?" on a new session at the address; lblId shows the model and the firmware fields.
void checkAddress(FVR_Dlg &d, const QString &address) {
  try {
    d.module().open(address);
    d.module().session->output(QStringView(u"ID?"));
    const QStringList fields = d.module().session->enterFields();
    // Fields 0 and 2 are used below, so a shorter reply is turned into an error here and ends in
    // the same message box as a failed open. A reply with the fields X, Y, Z shows "X, Z".
    if (fields.size() < 3) throw ComError::runtime(rterr::kSubscriptOutOfRange);
    d.lblId->setText(fields[0].trimmed() + QStringLiteral(", ") + fields[2].trimmed());
  } catch (const std::exception &) {
    ui::msgBox(QStringLiteral("Not a valid Nuvra instrument address"), ui::vbOKOnly, QString());
  }
}

// The stored values are the path from the dialog to the plot: capture::nuvra reads the settings,
// not the controls. The names written here must therefore stay the ones it reads. The append flag
// is stored as "1" or "0", the trace buttons as the text of rt::boolText.
void saveOptions(FVR_Dlg &d) {
  AnalyzerModule &m = d.module();
  m.saveSetting(kAppendValue, d.chkAppend->isChecked() ? "1" : "0");
  m.saveSetting(kTraceAllValue, rt::boolText(d.optTraceAll->isChecked()));
  m.saveSetting(kTrace1Value, rt::boolText(d.optTrace1->isChecked()));
  m.saveSetting(kTrace2Value, rt::boolText(d.optTrace2->isChecked()));
  m.saveSetting(kPenColorValue, d.cboPenColor1->currentText());
}

// No loadOptions is given, so this table has no step that puts stored values back into the
// controls; they start as buildTab leaves them.
const AnalyzerStrategies kStrategies{.buildInstrumentTab = buildTab,
                                     .needsSetIo = needsSetIoWithoutAddress,
                                     .capture = capture::nuvra,
                                     .checkAddress = checkAddress,
                                     .saveOptions = saveOptions};

}  // namespace

// The Family is built on the first call and lives until the program ends. It must, because
// AnalyzerModule keeps only a reference to it, and the Family in turn only points to kStrategies.
const Family &nuvraFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVNuvra"),
      .menuName = QStringLiteral("Nuvra"),
      .dataType = 1,
      .actionType = 2,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B01}")),
      .caption = QStringLiteral("Quelvar Vantry for the Nuvra"),
      .dialogName = QStringLiteral("FVR_DlgNuvra"),
      .dialogKey = kModuleKey,
      .section = QString::fromLatin1(kSettingsSection),
      .addressName = QStringLiteral("Nuvra"),
      .dialogSetsModuleKey = true,
      // The Nuvra's four-digit model number, which its identification must contain.
      .identifyQuery = QStringLiteral("ID?"),
      .identifyModel = QStringLiteral("4817"),
      .strategies = &kStrategies,
  };
  return f;
}

}  // namespace norvik::analyzer
