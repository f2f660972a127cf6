// The Tulvo add-in: a semiconductor parameter analyzer that plots over the bus; its dialog only
// copies the picked address.
#include "addins/analyzer/core/analyzer.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norvik::analyzer {

namespace {

// Supplies the values and the text-only tab with which the shared analyzer code serves this
// instrument. tulvoFamily hands out one static Family that points to kStrategies, whose check and
// option procedures stay null because the tab has no choices to load or save.
void buildTab(FVR_Dlg &d, QWidget *tab, QVBoxLayout *l) {
  d.lblMsg = new QLabel(QStringLiteral("Click on OK to get the screen image."), tab);
  d.lblMsg->setObjectName(QStringLiteral("lblMsg"));
  l->addWidget(d.lblMsg);
}

const AnalyzerStrategies kStrategies{.buildInstrumentTab = buildTab,
                                     .needsSetIo = needsSetIoWithoutAddress,
                                     .capture = capture::tulvo};

}  // namespace

// With ownDialogKey set, the dialog's values lie under dialogKey and not under the module key, so
// changing dialogKey would leave stored values behind.
const Family &tulvoFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVTulvo"),
      .menuName = QStringLiteral("Tulvex"),
      .dataType = 1,
      .actionType = 1,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B04}")),
      .caption = QStringLiteral("Form1"),
      .dialogName = QStringLiteral("FVR_DlgTulvo"),
      .dialogKey = QStringLiteral("Quelvar\\Vantry"),
      .section = QStringLiteral("Vantry"),
      .addressName = QStringLiteral("Tulvex"),
      .ownDialogKey = true,
      .executeAnswer = QStringLiteral("System"),
      .searchingMessage = false,
      .idLabel = false,
      .strategies = &kStrategies,
  };
  return f;
}

}  // namespace norvik::analyzer
