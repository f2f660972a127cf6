// The Ostel add-in: a spectrum analyzer that cannot plot over the bus; the plot is built from
// its annotation and trace dumps (core/ostel.cpp). Its dialog chooses the traces and appending;
// every capture opens a new session and a new dialog.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "platform/runtime/runtime.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace norvik::analyzer {

namespace {

// Supplies the values and dialog procedures with which the shared analyzer code serves this
// instrument. ostelFamily hands out one static Family, and its pointer to kStrategies leads to
// buildTab, loadOptions and saveOptions. buildTab has to run first, because the other two use the
// check boxes it creates without testing for null. The choices pass between the dialog and the
// settings as "1" and "0".
void buildTab(FVR_Dlg &d, QWidget *tab, QVBoxLayout *l) {
  d.chkTrace[0] = named(new QCheckBox(QStringLiteral("Trace A"), tab), "chkTrace0");
  d.chkTrace[1] = named(new QCheckBox(QStringLiteral("Trace B"), tab), "chkTrace1");
  d.chkAppend = named(new QCheckBox(QStringLiteral("Append to existing chart"), tab), "chkAppend");
  d.lblAppendMsg = named(new QLabel(tab), "lblAppendMsg");
  d.lblAppendMsg->setWordWrap(true);
  l->addWidget(d.chkTrace[0]);
  l->addWidget(d.chkTrace[1]);
  l->addWidget(d.chkAppend);
  l->addWidget(d.lblAppendMsg);
  const QString crlf = QStringLiteral("\r\n");
  const QString warning =
      QStringLiteral(
          "To append a trace, the ZK Ostavo instrument settings must not change or "
          "the trace may not be correct.") +
      crlf + crlf + QStringLiteral("CAUTION:") + crlf +
      QStringLiteral(
          "Make sure that there is a window with the graticule for this data or the "
          "data will be plotted off screen.");
  QLabel *message = d.lblAppendMsg;
  // toggled also fires when setChecked changes the state, so a stored "1" restored by loadOptions
  // brings up the warning without a click. The lambda outlives buildTab and therefore holds copies
  // of the label pointer and the text.
  QObject::connect(d.chkAppend, &QCheckBox::toggled, &d,
                   [message, warning](bool on) { message->setText(on ? warning : QString()); });
}

void loadOptions(FVR_Dlg &d) {
  auto flag = [&](const QString &name, const char *fallback) {
    // The text is compared as a number: "1" checks the box, "0" clears it.
    return rt::val(d.module().setting(name, QString::fromLatin1(fallback))) != 0;
  };
  // The three reads share one attempt: if one throws, the boxes already set keep their new state
  // and the rest stay as they were. With nothing stored, only Trace A is checked.
  if (!attempt([&] {
        d.chkTrace[0]->setChecked(flag(kTrace1Value, "1"));
        d.chkTrace[1]->setChecked(flag(kTrace2Value, "0"));
        d.chkAppend->setChecked(flag(kAppendValue, "0"));
      }))
    qCWarning(lcAnalyzer) << "Ostel dialog values not read";
}

void saveOptions(FVR_Dlg &d) {
  auto bit = [](const QCheckBox *b) { return b->isChecked() ? "1" : "0"; };
  d.module().saveSetting(kAppendValue, bit(d.chkAppend));
  d.module().saveSetting(kTrace1Value, bit(d.chkTrace[0]));
  d.module().saveSetting(kTrace2Value, bit(d.chkTrace[1]));
}

// checkAddress stays null, and idLabel is false below to match: no identification is shown.
const AnalyzerStrategies kStrategies{.buildInstrumentTab = buildTab,
                                     .needsSetIo = needsSetIoWithoutAddress,
                                     .capture = capture::ostel,
                                     .loadOptions = loadOptions,
                                     .saveOptions = saveOptions};

}  // namespace

// boxDefault replaces the GPIB::17 that Family would otherwise put into an empty address box.
const Family &ostelFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVOstel"),
      .menuName = QStringLiteral("Ostel"),
      .dataType = 1,
      .actionType = 2,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B05}")),
      .caption = QStringLiteral("Quelvar Vantry for the ZKOstel"),
      .dialogName = QStringLiteral("FVR_DlgOstel"),
      .dialogKey = QStringLiteral("Quelva\\Vantry"),
      .section = QStringLiteral("Ostel"),
      .addressName = QStringLiteral("I/O address"),
      .boxDefault = QStringLiteral("GPIB::11"),
      .ownDialogKey = true,
      .sessionPerCapture = true,
      .idLabel = false,
      .strategies = &kStrategies,
  };
  return f;
}

}  // namespace norvik::analyzer
