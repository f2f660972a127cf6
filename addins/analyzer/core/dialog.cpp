// The address dialog of the analyzer add-ins (the template and each deliverable's parts).
#include "addins/analyzer/core/analyzer.h"
#include "addins/analyzer/core/settings_keys.h"
#include "addins/analyzer/log.h"
#include "platform/automation/errors.h"
#include "platform/io/io_error.h"
#include "platform/io/manager.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace norvik::analyzer {

extern const QString kNuvraModel;

namespace {

template <class W>
W *named(W *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

const QString kRindalPrefix = QStringLiteral("562");

// The Rindal's connection check: a session on the address whose analyzer names the family.
bool CheckConnection(AnalyzerModule &m, const QString &address, QString &reply) {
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

}  // namespace

FVR_Dlg::FVR_Dlg(AnalyzerModule &module) : QDialog(nullptr), module_(module) {
  const Family &f = module.family();
  const bool tulvo = f.kind == Kind::Tulvo;
  setObjectName(QStringLiteral("FVR_Dlg") + f.menuName.section(QLatin1Char(' '), 0, 0));
  if (f.kind == Kind::Quessa) setObjectName(QStringLiteral("FVR_DlgQuessa"));
  if (tulvo) setObjectName(QStringLiteral("FVR_DlgTulvo"));
  setWindowTitle(f.caption);
  SSTab1 = named(new QTabWidget(this), "SSTab1");
  auto *instrument = new QWidget;
  buildInstrumentTab(instrument);
  auto *io = new QWidget;
  auto *g = new QGridLayout(io);
  Label2 = named(new QLabel(QStringLiteral("Instrument Address:"), io), "Label2");
  txtAddress = named(new QLineEdit(f.boxDefault, io), "txtAddress");
  txtAddress->installEventFilter(this);
  Label1 = named(new QLabel(QStringLiteral("Available Addresses:"), io), "Label1");
  lstAvailableAddressList = named(new QListWidget(io), "lstAvailableAddressList");
  cmdFindPorts = named(new QPushButton(QStringLiteral("Find Ports"), io), "cmdFindPorts");
  cmdCopyAddress = named(new QPushButton(QStringLiteral("Select Address"), io), "cmdCopyAddress");
  cmdCopyAddress->setEnabled(false);
  g->addWidget(Label2, 0, 0);
  g->addWidget(txtAddress, 0, 1);
  g->addWidget(Label1, 1, 0);
  g->addWidget(lstAvailableAddressList, 2, 0, 1, 2);
  g->addWidget(cmdFindPorts, 3, 0);
  g->addWidget(cmdCopyAddress, 3, 1);
  if (!tulvo) {
    if (f.kind == Kind::Quessa)
      g->addWidget(named(new QLabel(QStringLiteral("Instrument ID:"), io), "Label3"), 4, 0);
    if (f.kind != Kind::Ostel) {
      lblId = named(new QLabel(f.kind == Kind::Quessa ? QStringLiteral("None") : QString(), io),
                    "lblId");
      g->addWidget(lblId, 4, 1);
    }
    txtSearchingMsg = named(new QLabel(QStringLiteral("\r\n\tSearching for Instruments..."), io),
                            "txtSearchingMsg");
    g->addWidget(txtSearchingMsg, 2, 0, 1, 2);
    txtSearchingMsg->hide();
  }
  SSTab1->addTab(instrument, QStringLiteral("Instrument"));
  SSTab1->addTab(io, QStringLiteral("Set I/O"));
  cmdOK = named(new QPushButton(QStringLiteral("OK"), this), "cmdOK");
  cmdOK->setDefault(true);
  cmdCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(SSTab1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);
  layout->addLayout(buttons);
  connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(cmdFindPorts, &QPushButton::clicked, this, [this] { cmdFindPorts_Click(); });
  connect(cmdCopyAddress, &QPushButton::clicked, this, [this] { cmdCopyAddress_Click(); });
  connect(lstAvailableAddressList, &QListWidget::itemClicked, this,
          [this] { cmdCopyAddress->setEnabled(true); });
  connect(lstAvailableAddressList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem *item) { txtAddress->setText(item->text()); });
  cancel_ = false;
}

FVR_Dlg::~FVR_Dlg() = default;

void FVR_Dlg::buildInstrumentTab(QWidget *tab) {
  auto *l = new QVBoxLayout(tab);
  switch (module_.family().kind) {
    case Kind::Nuvra: {
      auto *frame = named(new QGroupBox(QStringLiteral("Select Trace"), tab), "Frame1");
      auto *fl = new QGridLayout(frame);
      optTraceAll = named(new QRadioButton(QStringLiteral("All"), frame), "optTraceAll");
      optTrace1 =
          named(new QRadioButton(QStringLiteral("Trace 1 only (no grids)"), frame), "optTrace1");
      optTrace2 =
          named(new QRadioButton(QStringLiteral("Trace 2 only (no grids)"), frame), "optTrace2");
      optTraceAll->setChecked(true);
      chkAppend =
          named(new QCheckBox(QStringLiteral("Append to existing chart"), frame), "chkAppend");
      lblPencolor = named(new QLabel(QStringLiteral("Pen color:"), frame), "lblPencolor");
      cboPenColor1 = named(new QComboBox(frame), "cboPenColor1");
      cboPenColor1->addItems({"1 - Black", "2 - Red", "3 - Green", "4 - Yellow", "5 - Blue",
                              "6 - Magenta", "7 - Cyan"});
      cboPenColor1->setCurrentIndex(1);
      // Out of sight until a single trace is chosen.
      lblPencolor->setVisible(false);
      cboPenColor1->setVisible(false);
      fl->addWidget(optTraceAll, 0, 0);
      fl->addWidget(optTrace1, 1, 0);
      fl->addWidget(optTrace2, 2, 0);
      fl->addWidget(chkAppend, 3, 0);
      fl->addWidget(lblPencolor, 1, 1);
      fl->addWidget(cboPenColor1, 2, 1);
      for (QRadioButton *b : {optTraceAll, optTrace1, optTrace2})
        connect(b, &QRadioButton::clicked, this, [this] { UpdateTraceOptions(); });
      l->addWidget(frame);
      auto *frame2 = named(new QGroupBox(QStringLiteral("Instrument settings"), tab), "Frame2");
      auto *f2 = new QHBoxLayout(frame2);
      cmdOpen = named(new QPushButton(QStringLiteral("Get settings from file"), frame2), "cmdOpen");
      cmdSave = named(new QPushButton(QStringLiteral("Save settings to file"), frame2), "cmdSave");
      f2->addWidget(cmdOpen);
      f2->addWidget(cmdSave);
      connect(cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
      connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
      l->addWidget(frame2);
      break;
    }
    case Kind::Quessa: {
      const QString crlf = QStringLiteral("\r\n");
      lblMsg = named(new QLabel(QStringLiteral("To get an image, click on Ok.") + crlf + crlf +
                                    QStringLiteral("This Add-In supports screen capture for "
                                                   "these instruments:") +
                                    crlf + crlf + module_.family().supported,
                                tab),
                     "lblMsg");
      l->addWidget(lblMsg);
      break;
    }
    case Kind::Rindal: {
      l->addWidget(named(new QLabel(QStringLiteral("Send Comment to Screen"), tab), "Label3"));
      txtComment = named(new QLineEdit(tab), "txtComment");
      l->addWidget(txtComment);
      auto *frame = named(new QGroupBox(QStringLiteral("Select Image type"), tab), "Frame1");
      auto *fl = new QVBoxLayout(frame);
      optHPGL2 =
          named(new QRadioButton(QStringLiteral("Plotter image (HPGL2)"), frame), "optHPGL2");
      optPCL =
          named(new QRadioButton(QStringLiteral("Printer image (monochrome)"), frame), "optPCL");
      optHPGL2->setChecked(true);
      fl->addWidget(optHPGL2);
      fl->addWidget(optPCL);
      l->addWidget(frame);
      break;
    }
    case Kind::Tulvo:
      lblMsg =
          named(new QLabel(QStringLiteral("Click on OK to get the screen image."), tab), "lblMsg");
      l->addWidget(lblMsg);
      break;
    case Kind::Ostel: {
      chkTrace[0] = named(new QCheckBox(QStringLiteral("Trace A"), tab), "chkTrace0");
      chkTrace[1] = named(new QCheckBox(QStringLiteral("Trace B"), tab), "chkTrace1");
      chkAppend =
          named(new QCheckBox(QStringLiteral("Append to existing chart"), tab), "chkAppend");
      lblAppendMsg = named(new QLabel(tab), "lblAppendMsg");
      lblAppendMsg->setWordWrap(true);
      l->addWidget(chkTrace[0]);
      l->addWidget(chkTrace[1]);
      l->addWidget(chkAppend);
      l->addWidget(lblAppendMsg);
      const QString crlf = QStringLiteral("\r\n");
      const QString warning =
          QStringLiteral(
              "To append a trace, the ZK Ostavo instrument settings must not change or "
              "the trace may not be correct.") +
          crlf + crlf + QStringLiteral("CAUTION:") + crlf +
          QStringLiteral(
              "Make sure that there is a window with the graticule for this data or the "
              "data will be plotted off screen.");
      connect(chkAppend, &QCheckBox::toggled, this,
              [this, warning](bool on) { lblAppendMsg->setText(on ? warning : QString()); });
      break;
    }
  }
  l->addStretch(1);
}

bool FVR_Dlg::eventFilter(QObject *watched, QEvent *event) {
  if (watched == txtAddress && event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent *>(event)->text();
    if (text.size() == 1) {
      const QChar c = text.at(0);
      if (c.unicode() > 31 && !c.isDigit() && !QStringLiteral(":GPIBgpib").contains(c))
        return true;  // discarded
    }
  }
  return QDialog::eventFilter(watched, event);
}

QString FVR_Dlg::InstrumentAddress() const { return txtAddress->text(); }

bool FVR_Dlg::Append() const { return chkAppend && chkAppend->isChecked(); }

bool FVR_Dlg::traceChecked(int i) const { return chkTrace[i] && chkTrace[i]->isChecked(); }

QString FVR_Dlg::comment() const { return txtComment ? txtComment->text() : QString(); }

void FVR_Dlg::LoadDialogSettings() {
  const float x = rt::Val(module_.setting(kLeftValue, QStringLiteral("800")));
  const float y = rt::Val(module_.setting(kTopValue, QStringLiteral("800")));
  move(int(x), int(y));
  txtAddress->setText(
      module_.setting(module_.family().addressName, module_.family().storedDefault));
  if (chkTrace[0]) {
    auto flag = [&](const QString &name, const char *fallback) {
      return rt::Val(module_.setting(name, QString::fromLatin1(fallback))) != 0;
    };
    if (!attempt([&] {
          chkTrace[0]->setChecked(flag(kTrace1Value, "1"));
          chkTrace[1]->setChecked(flag(kTrace2Value, "0"));
          chkAppend->setChecked(flag(kAppendValue, "0"));
        }))
      qCWarning(lcAnalyzer) << "Ostel dialog values not read";
  }
  if (optHPGL2) {
    const bool plot =
        rt::parseBool(module_.setting(kHpgl2ImageValue, QStringLiteral("True"))).value_or(true);
    (plot ? optHPGL2 : optPCL)->setChecked(true);
  }
}

void FVR_Dlg::SaveDialogSettings() {
  if (!attempt([&] {
        module_.saveSetting(kLeftValue, rt::numberTextSingle(float(x())));
        module_.saveSetting(kTopValue, rt::numberTextSingle(float(y())));
        module_.saveSetting(module_.family().addressName, txtAddress->text());
        if (optTraceAll) {
          module_.saveSetting(kAppendValue, chkAppend->isChecked() ? "1" : "0");
          module_.saveSetting(kTraceAllValue, rt::boolText(optTraceAll->isChecked()));
          module_.saveSetting(kTrace1Value, rt::boolText(optTrace1->isChecked()));
          module_.saveSetting(kTrace2Value, rt::boolText(optTrace2->isChecked()));
          module_.saveSetting(kPenColorValue, cboPenColor1->currentText());
        }
        if (optHPGL2) module_.saveSetting(kHpgl2ImageValue, rt::boolText(optHPGL2->isChecked()));
        if (chkTrace[0]) {
          auto bit = [](const QCheckBox *b) { return b->isChecked() ? "1" : "0"; };
          module_.saveSetting(kAppendValue, bit(chkAppend));
          module_.saveSetting(kTrace1Value, bit(chkTrace[0]));
          module_.saveSetting(kTrace2Value, bit(chkTrace[1]));
        }
      }))
    qCWarning(lcAnalyzer) << "dialog settings not saved";
}

void FVR_Dlg::showSetIo() {
  SSTab1->setCurrentIndex(1);
  // Modal from its first show: the window shown while the list fills goes on into the modal loop
  // as it is. Hiding it and showing it again at once can leave it unmapped.
  setModal(true);
  show();
  setCursor(Qt::WaitCursor);
  repaint();
  RefreshAddressList();
  unsetCursor();
  ui::services().runModal(*this);
  hide();
}

void FVR_Dlg::showDialog(bool doShow) {
  cancel_ = false;
  if (txtSearchingMsg) txtSearchingMsg->hide();
  txtAddress->setText(
      module_.setting(module_.family().addressName, module_.family().storedDefault));
  LoadDialogSettings();
  if (module_.family().kind == Kind::Rindal) {
    QString reply;
    if (!CheckConnection(module_, txtAddress->text(), reply)) {
      showSetIo();
    } else {
      lblId->setText(reply.trimmed());
      SSTab1->setCurrentIndex(0);
      if (doShow) {
        setModal(true);
        ui::services().runModal(*this);
        hide();
      }
    }
    return;
  }
  if (txtAddress->text().isEmpty()) {
    txtAddress->setText(module_.family().boxDefault);
    showSetIo();
    return;
  }
  SSTab1->setCurrentIndex(0);
  if (doShow) {
    setModal(true);
    ui::services().runModal(*this);
    hide();
  }
}

void FVR_Dlg::FillAddressList() {
  const bool tulvo = module_.family().kind == Kind::Tulvo;
  try {
    if (txtSearchingMsg) {
      txtSearchingMsg->show();
      txtSearchingMsg->repaint();
    }
    const QStringList found = io::Manager::instance().find(u"GPIB*");
    if (!tulvo) ui::doEvents();
    for (const QString &a : found)
      if (a.contains(QLatin1String("::"))) lstAvailableAddressList->addItem(a);
  } catch (const std::exception &e) {
    qCInfo(lcAnalyzer) << "GPIB search failed:" << e.what();
    if (module_.family().kind == Kind::Quessa)
      ui::msgBox(QStringLiteral("Error finding instruments: ") + errorText(e), ui::vbOKOnly,
                 QString());
  }
  if (txtSearchingMsg) txtSearchingMsg->hide();
}

void FVR_Dlg::RefreshAddressList() {
  lstAvailableAddressList->clear();
  FillAddressList();
  if (lstAvailableAddressList->count() > 0) lstAvailableAddressList->setCurrentRow(0);
}

void FVR_Dlg::cmdFindPorts_Click() {
  setCursor(Qt::WaitCursor);
  cmdFindPorts->setEnabled(false);
  RefreshAddressList();
  lstAvailableAddressList->setCurrentRow(-1);
  for (int i = 0; i < lstAvailableAddressList->count(); ++i)
    if (lstAvailableAddressList->item(i)->text().contains(txtAddress->text(),
                                                          Qt::CaseInsensitive)) {
      lstAvailableAddressList->setCurrentRow(i);
      break;
    }
  if (lstAvailableAddressList->currentRow() < 0) cmdCopyAddress->setEnabled(false);
  cmdFindPorts->setEnabled(true);
  unsetCursor();
}

void FVR_Dlg::cmdCopyAddress_Click() {
  if (QListWidgetItem *item = lstAvailableAddressList->currentItem())
    txtAddress->setText(item->text());
  const QString address = txtAddress->text();
  switch (module_.family().kind) {
    case Kind::Tulvo:
    case Kind::Ostel:
      return;  // only copied
    case Kind::Rindal: {
      QString reply;
      lblId->setText(CheckConnection(module_, address, reply) ? reply.trimmed()
                                                              : QStringLiteral("NOT CONNECTED"));
      return;
    }
    case Kind::Nuvra:
      try {
        module_.open(address);
        module_.session->output(QStringView(u"ID?"));
        const QStringList fields = module_.session->enterFields();
        if (fields.size() < 3) throw ComError::runtime(rterr::kSubscriptOutOfRange);
        lblId->setText(fields[0].trimmed() + QStringLiteral(", ") + fields[2].trimmed());
      } catch (const std::exception &) {
        ui::msgBox(QStringLiteral("Not a valid Nuvra instrument address"), ui::vbOKOnly, QString());
      }
      return;
    case Kind::Quessa: {
      try {
        module_.open(address);
      } catch (const std::exception &) {
        ui::msgBox(QStringLiteral("Unable to communicate with instrument"), ui::vbOKOnly,
                   QString());
        return;
      }
      io::Session &s = *module_.session;
      auto modelOf = [](const QString &reply) {
        return reply.contains(QLatin1Char(',')) ? reply.split(QLatin1Char(',')).value(1)
                                                : reply.split(QLatin1Char('.')).value(0);
      };
      QString reply, model;
      attempt([&] {
        s.setTimeout(1000);
        reply = s.query(u"OUTPIDEN").trimmed();
      });
      model = modelOf(reply);
      if (model.size() >= 3) {
        lblId->setText(reply);
      } else {
        attempt([&] { reply = s.query(u"*idn?").trimmed(); });
        lblId->setText(reply);
        model = reply.split(QLatin1Char(',')).value(1);
      }
      attempt([&] { s.setTimeout(10000); });
      if (!module_.family().supported.contains(model.left(4), Qt::CaseInsensitive) ||
          model.size() < 4)
        ui::msgBox(QStringLiteral("Not a supported instrument: \r\n\r\n") + model, ui::vbOKOnly,
                   QString());
      return;
    }
  }
}

void FVR_Dlg::cmdOK_Click() {
  cancel_ = false;
  SaveDialogSettings();
  hide();
  accept();
}

void FVR_Dlg::cmdCancel_Click() {
  cancel_ = true;
  hide();
  QDialog::reject();
}

void FVR_Dlg::UpdateTraceOptions() {
  const bool single = optTrace1->isChecked() || optTrace2->isChecked();
  chkAppend->setChecked(single);
  lblPencolor->setVisible(single);
  cboPenColor1->setVisible(single);
}

void FVR_Dlg::cmdOpen_Click() {
  const QString path = nuvraSettings::OpenSettingsFile(this);
  if (path.isEmpty()) return;
  setCursor(Qt::WaitCursor);
  nuvraSettings::SendSettingsToInstrument(module_, path, txtAddress->text());
  unsetCursor();
}

void FVR_Dlg::cmdSave_Click() {
  const QString path = nuvraSettings::SaveSettingsToFile(this);
  if (path.isEmpty()) return;
  setCursor(Qt::WaitCursor);
  nuvraSettings::GetSettingsFromInstrument(module_, path, txtAddress->text());
  unsetCursor();
}

}  // namespace norvik::analyzer
