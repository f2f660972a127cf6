// The Rindal add-in: an impedance analyzer that plots over the bus or sends a printer image;
// its dialog checks the connection itself and sends a comment to the analyzer's screen.
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "platform/runtime/runtime.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace norvik::analyzer {

namespace {

// The identification of every analyzer of the family begins with it.
const QString kRindalPrefix = QStringLiteral("562");

// The connection check: a session on the address whose analyzer names the family.
bool checkConnection(AnalyzerModule &m, const QString &address, QString &reply) {
  if (!m.session || m.session->address() != address) {
    try {
      m.open(address);
    } catch (const std::exception &e) {
      qCInfo(lcAnalyzer) << "open" << address << "failed:" << e.what();
      return false;
    }
  }
  try {
    m.session->setTimeout(1000);
    reply = m.session->query(u"ID?");
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "identification at" << address << "failed:" << e.what();
    return false;
  }
  if (reply.contains(kRindalPrefix)) return true;
  m.session.reset();
  return false;
}

void buildTab(FVR_Dlg &d, QWidget *tab, QVBoxLayout *l) {
  l->addWidget(named(new QLabel(QStringLiteral("Send Comment to Screen"), tab), "Label3"));
  d.txtComment = named(new QLineEdit(tab), "txtComment");
  l->addWidget(d.txtComment);
  auto *frame = named(new QGroupBox(QStringLiteral("Select Image type"), tab), "Frame1");
  auto *fl = new QVBoxLayout(frame);
  d.optHPGL2 = named(new QRadioButton(QStringLiteral("Plotter image (HPGL2)"), frame), "optHPGL2");
  d.optPCL = named(new QRadioButton(QStringLiteral("Printer image (monochrome)"), frame), "optPCL");
  d.optHPGL2->setChecked(true);
  fl->addWidget(d.optHPGL2);
  fl->addWidget(d.optPCL);
  l->addWidget(frame);
}

// The dialog opens where the analyzer is found unless the shown address reaches a Rindal.
bool needsSetIo(FVR_Dlg &d) {
  QString reply;
  if (!checkConnection(d.module(), d.txtAddress->text(), reply)) return true;
  d.lblId->setText(reply.trimmed());
  return false;
}

void checkAddress(FVR_Dlg &d, const QString &address) {
  QString reply;
  d.lblId->setText(checkConnection(d.module(), address, reply) ? reply.trimmed()
                                                               : QStringLiteral("NOT CONNECTED"));
}

void loadOptions(FVR_Dlg &d) {
  const bool plot =
      rt::parseBool(d.module().setting(kHpgl2ImageValue, QStringLiteral("True"))).value_or(true);
  (plot ? d.optHPGL2 : d.optPCL)->setChecked(true);
}

void saveOptions(FVR_Dlg &d) {
  d.module().saveSetting(kHpgl2ImageValue, rt::boolText(d.optHPGL2->isChecked()));
}

const AnalyzerStrategies kStrategies{.buildInstrumentTab = buildTab,
                                     .needsSetIo = needsSetIo,
                                     .capture = capture::rindal,
                                     .checkAddress = checkAddress,
                                     .loadOptions = loadOptions,
                                     .saveOptions = saveOptions};

}  // namespace

const Family &rindalFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVRindal"),
      .menuName = QStringLiteral("Rindal"),
      .dataType = 1,
      .actionType = 2,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B03}")),
      .caption = QStringLiteral("Quelvar Vantry for the Rindal"),
      .dialogName = QStringLiteral("FVR_DlgRindal"),
      .section = QStringLiteral("Rindal"),
      .addressName = QStringLiteral("IO address"),
      .storedDefault = QStringLiteral("GPIB::17"),
      .supported = QStringLiteral("5621A 5625A"),
      .retryOnFailedConnect = true,
      .strategies = &kStrategies,
  };
  return f;
}

}  // namespace norvik::analyzer
