// The Quessa add-in: a family of network analyzers that plot over the bus; the model found
// names the menu entry.
#include "addins/analyzer/core/analyzer.h"
#include "platform/ui/ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace norvik::analyzer {

namespace {

// Supplies the values, the text tab and the address check with which the shared analyzer code
// serves this family. The supported list in quessaFamily is used three times: buildTab shows it,
// checkAddress tests the model against it, and capture::quessa tests again before plotting. The
// check leaves its session in the module.
void buildTab(FVR_Dlg &d, QWidget *tab, QVBoxLayout *l) {
  const QString crlf = QStringLiteral("\r\n");
  d.lblMsg = new QLabel(QStringLiteral("To get an image, click on Ok.") + crlf + crlf +
                            QStringLiteral("This Add-In supports screen capture for "
                                           "these instruments:") +
                            crlf + crlf + d.module().family().supported,
                        tab);
  d.lblMsg->setObjectName(QStringLiteral("lblMsg"));
  l->addWidget(d.lblMsg);
}

// A new session at the address; "OUTPIDEN" (or "*idn?" when it names no model) shows who
// answered, and a model outside the supported list is reported.
void checkAddress(FVR_Dlg &d, const QString &address) {
  AnalyzerModule &m = d.module();
  try {
    m.open(address);
  } catch (const std::exception &) {
    ui::msgBox(QStringLiteral("Unable to communicate with instrument"), ui::vbOKOnly, QString());
    // Everything below uses m.session, so a failed open has to end the check here.
    return;
  }
  io::Session &s = *m.session;
  // With commas the model is the second field, otherwise the text before the first period:
  // "A,6211,B" gives "6211", and "6211A.02" gives "6211A".
  auto modelOf = [](const QString &reply) {
    return reply.contains(QLatin1Char(',')) ? reply.split(QLatin1Char(',')).value(1)
                                            : reply.split(QLatin1Char('.')).value(0);
  };
  QString reply, model;
  // A failed query leaves reply empty; the model is then empty too, which leads to the second
  // query below.
  attempt([&] {
    s.setTimeout(1000);
    reply = s.query(u"OUTPIDEN").trimmed();
  });
  model = modelOf(reply);
  if (model.size() >= 3) {
    d.lblId->setText(reply);
  } else {
    // If this query throws, reply keeps its earlier text, and that is what the label shows.
    attempt([&] { reply = s.query(u"*idn?").trimmed(); });
    d.lblId->setText(reply);
    model = reply.split(QLatin1Char(',')).value(1);
  }
  attempt([&] { s.setTimeout(10000); });
  // The first four characters are looked up, so "6211A" passes as "6211". The length test is
  // needed because contains also accepts a part such as "62" and the empty string.
  if (!m.family().supported.contains(model.left(4), Qt::CaseInsensitive) || model.size() < 4)
    ui::msgBox(QStringLiteral("Not a supported instrument: \r\n\r\n") + model, ui::vbOKOnly,
               QString());
}

const AnalyzerStrategies kStrategies{.buildInstrumentTab = buildTab,
                                     .needsSetIo = needsSetIoWithoutAddress,
                                     .capture = capture::quessa,
                                     .checkAddress = checkAddress};

}  // namespace

// Keep single spaces between the supported models: capture::quessa splits at each space, and an
// empty entry would match any reply.
const Family &quessaFamily() {
  static const Family f{
      .deliverable = QStringLiteral("qvrNVQuessa"),
      .menuName = QStringLiteral("Network Analyzer"),
      .dataType = 1,
      .actionType = 1,
      .clsid = QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B02}")),
      .caption = kTitle,
      .dialogName = QStringLiteral("FVR_DlgQuessa"),
      .dialogKey = QStringLiteral("Quelva\\Vantry"),
      .section = QString::fromLatin1(kSettingsSection),
      .addressName = QStringLiteral("Network Analyzer"),
      .supported = QStringLiteral("6211 6212 6213 6221 6222 6223"),
      .dialogSetsModuleKey = true,
      .searchErrorMessage = true,
      .idCaption = QStringLiteral("Instrument ID:"),
      .idInitial = QStringLiteral("None"),
      .strategies = &kStrategies,
  };
  return f;
}

}  // namespace norvik::analyzer
