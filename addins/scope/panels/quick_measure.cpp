/*
 * Asks the oscilloscope for the ticked measurements and shows each reply as a text with prefix and
 * unit. The set from measurementsOf() supplies rows, commands and units; the constructor builds a
 * tick box and a result box for each dialogOrder entry, and later steps find them by object name.
 * The source and measure actions catch exceptions and pass them to reportFailure(), while the
 * OrThrow methods talk to the instrument. Choosing a source sends it and then applies the enable
 * rules; measuring applies them first, since they can clear ticks. Saving reads the boxes only and
 * asks the instrument nothing.
 */
#include "addins/scope/panels/quick_measure.h"
#include "addins/scope/log.h"
#include "platform/files/safe_save.h"

#include "addins/scope/core/strategies.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"
#include "shared/file_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace norvik::scope {

namespace {

// The row of a measurement of the build's set.
const MeasurementRow &measurement(const MeasurementSet &set, QLatin1StringView suffix) {
  for (const MeasurementRow &m : set.rows)
    if (suffix == QLatin1StringView(m.suffix)) return m;
  // dialogOrder and rows must agree: a suffix without a row ends the construction of the panel
  // here instead of giving a box without a command.
  throw std::logic_error("unknown measurement");
}

bool listed(std::span<const char *const> list, const QString &suffix) {
  return std::any_of(list.begin(), list.end(),
                     [&](const char *n) { return suffix == QLatin1String(n); });
}

// An exponent text as a 16-bit whole number (a sign and leading zeros allowed).
std::optional<int16_t> wholeExponent(const QString &exponent) {
  bool ok = false;
  // toInt() reads base 10, so "+03" gives 3; 40000 parses but is refused by the range check, which
  // keeps the cast below lossless.
  const int v = exponent.trimmed().toInt(&ok);
  if (!ok || v < -32768 || v > 32767) return std::nullopt;
  return int16_t(v);
}

// A reply without the line end that closes it.
QString replyLine(QString text) {
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}

QString ask(io::Session &s, QStringView command) {
  s.output(command);
  return replyLine(s.enterText());
}

// Source names go into commands: only a name of letters and digits ("CHAN1", "FUNC", "DIG12").
bool isSourceName(const QString &name) {
  // A comma, colon, semicolon or blank inside the name fails the match, as it would add a
  // parameter or a further command; "CHANNEL1" passes, "DIG1234" with its four digits does not.
  static const QRegularExpression re(QStringLiteral("^[A-Za-z]{1,12}[0-9]{0,3}$"));
  return re.match(name).hasMatch();
}
// For names that come from the instrument: they go into further commands, so an unexpected one
// ends the action. Names from the source boxes are checked with isSourceName() and answered with a
// message instead.
QString sourceOrThrow(const QString &name) {
  if (!isSourceName(name))
    throw ComError(
        E_UNEXPECTED,
        QStringLiteral("The instrument named no measure source: \"%1\"").arg(name.left(40)));
  return name;
}

// The instrument names the math function FUNC; the boxes show it as MATH.
QString toInstrument(const QString &shown) {
  return shown.compare(QLatin1String("MATH"), Qt::CaseInsensitive) == 0 ? QStringLiteral("FUNC")
                                                                        : shown;
}
QString toShown(const QString &name) {
  return name == QLatin1String("FUNC") ? QStringLiteral("MATH") : name;
}

// One field of the results file; a text holding a comma, a quote or a line break is quoted so
// that the line keeps its fields.
QString csvField(const QString &text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString q = text;
  // The inner quotes are doubled before the outer ones are added, or those would be doubled too:
  // a"b becomes "a""b".
  q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace

// Splits at the capital E only. A reply without one has no prefix and keeps its whole text before
// the unit; "No edges" stands alone, without mantissa and unit.
QString measurementText(const QString &reply, const QString &unit) {
  const QStringList pieces = replyLine(reply).split(QLatin1Char('E'));
  const QString prefix = pieces.size() > 1 ? Utilities::exponentPrefix(pieces[1]) : QString();
  if (prefix == QLatin1String("No edges")) return prefix;
  return pieces[0] + prefix + unit;
}

QString velixScaleMantissa(const QString &mantissa, const QString &exponent) {
  const auto n = wholeExponent(exponent);
  // An unreadable exponent gives an empty text here and in velixExponentPrefix(), which is how the
  // unit comes to stand alone in the result.
  if (!n) return {};
  // Powers outside -2 to 2 are left to velixExponentPrefix(), so the mantissa stays; within them
  // the power is worked into the number: "1.234" with "+02" gives "123.40".
  if (*n < -2 || *n > 2 || *n == 0) return mantissa;
  bool ok = false;
  const double v = mantissa.trimmed().toDouble(&ok);
  if (!ok) return {};
  return rt::Format(v * std::pow(10.0, *n), u"##0.00");
}

QString velixExponentPrefix(const QString &exponent) {
  const auto n = wholeExponent(exponent);
  if (!n) return {};
  if (const QString letter = Utilities::prefixLetter(*n); !letter.isNull()) return letter;
  // No prefix here, since velixScaleMantissa() has already put these powers into the number; the
  // two ranges must stay the same.
  if (*n >= -2 && *n <= 2) return {};
  return *n >= 21 ? QStringLiteral("No edges") : QStringLiteral("e") + exponent;
}

QString velixMeasurementText(const QString &reply, const QString &unit) {
  // Lower-casing lets "2.5E-01" split like "2.5e-01": the pieces "2.5" and "-01" give the mantissa
  // 0.25 and no prefix, so in V the text is "0.25V".
  const QStringList pieces = replyLine(reply).toLower().split(QLatin1Char('e'));
  if (pieces.size() < 2)
    throw ComError(
        E_UNEXPECTED,
        QStringLiteral("A measurement reply without exponent: \"%1\"").arg(reply.left(40)));
  const QString prefix = velixExponentPrefix(pieces[1]);
  if (prefix == QLatin1String("No edges")) return prefix;
  return velixScaleMantissa(pieces[0], pieces[1]) + prefix + unit;
}

// The object names given here are part of the logic: tick(), result(), selectAll() and clearAll()
// find the boxes by them, so a changed name breaks those methods. The Qt parents own the widgets.
// Members for boxes that the set does not offer stay null and are tested before use.
QuickMeasurePanel::QuickMeasurePanel(AddinModule &module, QWidget *parent)
    : QWidget(parent), module_(module) {
  setObjectName(QStringLiteral("QuickMeasurePanel"));
  auto *outer = new QVBoxLayout(this);
  FrameMeasure = new QGroupBox(QStringLiteral("Quick Measure"), this);
  FrameMeasure->setObjectName(QStringLiteral("FrameMeasure"));
  outer->addWidget(FrameMeasure);
  auto *frame = new QVBoxLayout(FrameMeasure);

  // Sources.
  auto *sources = new QHBoxLayout;
  // A one-source set has no second source box.
  const bool one = measurementsOf(module_.family()).oneSource;
  auto *lbl1 =
      new QLabel(one ? QStringLiteral("Source:") : QStringLiteral("Source 1:"), FrameMeasure);
  lbl1->setObjectName(QStringLiteral("lblSource1"));
  cboSource1 = new QComboBox(FrameMeasure);
  cboSource1->setObjectName(QStringLiteral("cboSource1"));
  sources->addWidget(lbl1);
  sources->addWidget(cboSource1);
  if (!one) {
    auto *lbl2 = new QLabel(QStringLiteral("Source2:"), FrameMeasure);
    lbl2->setObjectName(QStringLiteral("lblSource2"));
    cboSource2 = new QComboBox(FrameMeasure);
    cboSource2->setObjectName(QStringLiteral("cboSource2"));
    sources->addSpacing(16);
    sources->addWidget(lbl2);
    sources->addWidget(cboSource2);
  }
  for (QComboBox *c : {cboSource1, cboSource2}) {
    if (!c) continue;
    // Measuring writes the instrument's source into these boxes with setEditText(), which needs an
    // editable box; NoInsert keeps typed names out of the lists.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumContentsLength(8);
  }
  sources->addStretch(1);
  frame->addLayout(sources);

  auto *heading = new QLabel(QStringLiteral("---Measure---"), FrameMeasure);
  heading->setObjectName(QStringLiteral("lblMeasure"));
  heading->setAlignment(Qt::AlignHCenter);
  frame->addWidget(heading);

  // The build's boxes in panel order, three columns.
  const MeasurementSet &set = measurementsOf(module_.family());
  auto *grid = new QGridLayout;
  // Columns of the set's height (three of eight, two of twelve).
  const int kRows = set.columnRows;
  int i = 0;
  for (const char *suffix : set.dialogOrder) {
    const MeasurementRow &m = measurement(set, QLatin1StringView(suffix));
    auto *chk = new QCheckBox(QString::fromLatin1(m.caption), FrameMeasure);
    chk->setObjectName(QStringLiteral("chkMea") + QLatin1StringView(suffix));
    auto *txt = new QLineEdit(FrameMeasure);
    txt->setObjectName(QStringLiteral("txtMea") + QLatin1StringView(suffix));
    txt->setReadOnly(true);
    txt->setMinimumWidth(100);
    // Fills column by column, with two grid columns per group: for 8 rows, the box with i = 10
    // goes to row 2, its tick in column 2 and its result in column 3. columnRows must not be 0.
    const int row = i % kRows, col = (i / kRows) * 2;
    grid->addWidget(chk, row, col);
    grid->addWidget(txt, row, col + 1);
    ++i;
  }
  frame->addLayout(grid);

  auto *buttons = new QHBoxLayout;
  const auto button = [&](const char *name, const QString &caption) {
    auto *b = new QPushButton(caption, FrameMeasure);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default, so Enter in a source box could otherwise press
    // one of them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    return b;
  };
  cmdMeasure = button("cmdMeasure", QStringLiteral("Current Acquisition"));
  cmdMeasureNew = button("cmdMeasureNew", QStringLiteral("New Acquisition"));
  cmdSelectAll = button("cmdSelectAll", QStringLiteral("Select All"));
  cmdClearAll = button("cmdClearAll", QStringLiteral("Clear All"));
  cmdSaveMeaData = button("cmdSaveMeaData", QStringLiteral("Save Data"));
  frame->addLayout(buttons);

  // Without the run choice the instrument stays stopped after a measurement.
  if (set.runChoice) {
    chkEnableRunMeas =
        new QCheckBox(QStringLiteral("Enable run after measure complete"), FrameMeasure);
    chkEnableRunMeas->setObjectName(QStringLiteral("chkEnableRunMeas"));
    frame->addWidget(chkEnableRunMeas);
  }
  auto *noteHead = new QLabel(QStringLiteral("Note:"), FrameMeasure);
  noteHead->setObjectName(QStringLiteral("lblMeaNote"));
  auto *note = new QLabel(
      QStringLiteral(
          "If there is no source selected, measurement will be based on the scope settings."),
      FrameMeasure);
  note->setObjectName(QStringLiteral("lblMeaNoteText"));
  note->setWordWrap(true);
  frame->addWidget(noteHead);
  frame->addWidget(note);
  outer->addStretch(1);

  // activated comes only from the user's choice, so filling the lists or writing a name by code
  // sends nothing to the instrument.
  connect(cboSource1, &QComboBox::activated, this, [this] { source1Chosen(); });
  if (cboSource2) connect(cboSource2, &QComboBox::activated, this, [this] { source2Chosen(); });
  if (chkEnableRunMeas)
    connect(chkEnableRunMeas, &QCheckBox::toggled, this,
            [this](bool on) { runAfterMeasure_ = on; });
  connect(cmdMeasure, &QPushButton::clicked, this, [this] { measure(); });
  connect(cmdMeasureNew, &QPushButton::clicked, this, [this] { measureNew(); });
  connect(cmdSelectAll, &QPushButton::clicked, this, [this] { selectAll(); });
  connect(cmdClearAll, &QPushButton::clicked, this, [this] { clearAll(); });
  connect(cmdSaveMeaData, &QPushButton::clicked, this, [this] { saveMeaData(); });
}

QuickMeasurePanel::~QuickMeasurePanel() = default;

QCheckBox *QuickMeasurePanel::tick(const QString &suffix) const {
  // The search goes down through FrameMeasure, and a suffix without a box gives null.
  return findChild<QCheckBox *>(QStringLiteral("chkMea") + suffix);
}

QLineEdit *QuickMeasurePanel::result(const QString &suffix) const {
  return findChild<QLineEdit *>(QStringLiteral("txtMea") + suffix);
}

void QuickMeasurePanel::enableSeriesRows(bool on) {
  for (const char *suffix : measurementsOf(module_.family()).pellinOnly)
    if (QCheckBox *b = tick(QLatin1StringView(suffix))) b->setEnabled(on);
}

void QuickMeasurePanel::setSourceNames(const QStringList &names) {
  cboSource1->clear();
  if (cboSource2) cboSource2->clear();
  for (const QString &n : names) {
    cboSource1->addItem(n);
    // Single digital lines are measured alone: the second list has no such entries.
    if (cboSource2 && !n.startsWith(QLatin1String("DIG"), Qt::CaseInsensitive))
      cboSource2->addItem(n);
  }
}

// Called from the catch blocks of the actions. Without a session the failure is shown as message
// 115, no connection; other failures get message 202 with details.
void QuickMeasurePanel::reportFailure(const QString &procedure) {
  if (!module_.utilities.session())
    module_.errors().handleError(procedure, CErrorHandler::kShowMessage, 115,
                                 ErrorInfo{E_FAIL, {}, QStringLiteral("No connection."), {}, 0});
  else
    module_.errors().handleError(procedure, CErrorHandler::kShowMessageAndDetails, 202);
}

bool QuickMeasurePanel::enableApplicableMeasurements() {
  try {
    enableOrThrow();
    return true;
  } catch (...) {
    logFailure();
    return false;
  }
}

void QuickMeasurePanel::enableOrThrow() {
  CScope &scope = module_.scope();
  const MeasurementSet &set = measurementsOf(module_.family());
  // This step and the StdDev one come before the session is needed, so they take effect even if
  // the queries below fail.
  if (maskOptionsEnabled) maskOptionsEnabled(scope.IsVer52());
  if (QCheckBox *stdDev = tick(QStringLiteral("StdDev")); stdDev && !scope.IsVer3())
    stdDev->setEnabled(false);

  io::Session &s = need(module_.utilities.session());
  // A one-source set takes the source reply whole.
  const QString reply = ask(s, u":MEASure:SOURce?");
  const QString first = set.oneSource ? reply : reply.split(QLatin1Char(',')).value(0).trimmed();
  bool fft = false;
  if (set.fftOfAnyFunction) {
    // Any of the four functions defined as an FFT, whatever the measure sources are.
    for (int n = 1; n <= 4; ++n)
      if (ask(s, QStringLiteral(":FUNCtion%1?").arg(n))
              .contains(QLatin1String("FFT"), Qt::CaseInsensitive))
        fft = true;
  } else {
    // An FFT counts here only while the math function is the first measure source; with CHAN1
    // measured, a function set to FFT restricts nothing.
    const QString operation = ask(s, u":FUNCtion:OPERation?");
    fft = first == QLatin1String("FUNC") &&
          operation.contains(QLatin1String("FFT"), Qt::CaseInsensitive);
  }

  // No value means no restriction, while an empty list would switch every row off. The FFT is
  // tested first, so its list wins over the digital one.
  std::optional<std::span<const char *const>> applying;
  if (fft)
    applying = set.fft;
  else if (first.contains(QLatin1String("DIG"), Qt::CaseInsensitive))
    applying = set.digital;

  for (const MeasurementRow &m : set.rows) {
    const QString suffix = QString::fromLatin1(m.suffix);
    QCheckBox *box = tick(suffix);
    const bool applies = !applying || listed(*applying, suffix);
    // A row of the Pellin series stays as it is on another instrument (disabled since the
    // dialog's start), also where it would apply.
    if (applies && listed(set.pellinOnly, suffix) && !scope.IsPellinSerie()) continue;
    // Without a restriction each row that gets here is offered, except StdDev, which needs
    // IsVer3(); the ticks stay as the user set them.
    if (!applying) {
      box->setEnabled(suffix != QLatin1String("StdDev") || scope.IsVer3());
      continue;
    }
    box->setEnabled(applies);
    // Unticked as well as disabled, because measuring goes by the tick alone and would still send
    // the command of a ticked, disabled row.
    if (!applies) box->setChecked(false);
  }
}

// The rules run after the command because they read the source back from the instrument. The names
// must already have passed isSourceName().
void QuickMeasurePanel::sendSources(const QString &sources) {
  need(module_.utilities.session())
      .output(QStringView(QStringLiteral(":MEASure:SOURce ") + sources));
  enableOrThrow();
}

void QuickMeasurePanel::source1Chosen() {
  const QString one = toInstrument(cboSource1->currentText().trimmed());
  if (!isSourceName(one)) {
    ui::services().messageBox(
        QStringLiteral("\"%1\" is not a measurement source.").arg(cboSource1->currentText()),
        ui::vbCritical | ui::vbOKOnly, module_.family().deliverable);
    return;
  }
  try {
    sendSources(one);
  } catch (...) {
    logFailure();
    reportFailure(QStringLiteral("cboSource1_Click"));
  }
}

void QuickMeasurePanel::source2Chosen() {
  const QString one = toInstrument(cboSource1->currentText().trimmed());
  // The command sets both sources at once, so the first box is read and checked too: CHAN1 and
  // MATH are sent as "CHAN1,FUNC".
  const QString two = toInstrument(cboSource2->currentText().trimmed());
  for (const QString &n : {one, two}) {
    if (!isSourceName(n)) {
      ui::services().messageBox(
          QStringLiteral("\"%1\" is not a measurement source.").arg(toShown(n)),
          ui::vbCritical | ui::vbOKOnly, module_.family().deliverable);
      return;
    }
  }
  try {
    sendSources(one + QLatin1Char(',') + two);
  } catch (...) {
    logFailure();
    reportFailure(QStringLiteral("cboSource2_Click"));
  }
}

void QuickMeasurePanel::measure() {
  try {
    measureOrThrow();
  } catch (...) {
    logFailure();
    reportFailure(QStringLiteral("cmdMeasure_Click"));
  }
}

void QuickMeasurePanel::measureNew() {
  try {
    need(module_.utilities.session()).output(QStringView(u":SINGle"));
    // The pause gives the single acquisition time to run before measureOrThrow() sends :STOP.
    ui::services().sleep(500);
    measureOrThrow();
  } catch (...) {
    logFailure();
    reportFailure(QStringLiteral("cmdMeasureNew_Click"));
  }
}

void QuickMeasurePanel::measureOrThrow() {
  enableOrThrow();
  io::Session &s = need(module_.utilities.session());
  // Stopped so that the measurements below are taken from one acquisition.
  s.output(QStringView(u":STOP"));
  if (measurementsOf(module_.family()).oneSource) return measureOneSource(s);
  const QStringList names = ask(s, u":MEASure:SOURce?").split(QLatin1Char(','));
  const QString first = sourceOrThrow(names.value(0).trimmed());
  // A reply naming one source measures that source alone.
  QString second = names.size() > 1 ? sourceOrThrow(names.value(1).trimmed()) : first;
  bool ok = false;
  const double shown =
      ask(s, QStringLiteral(":") + second + QStringLiteral(":DISP?")).trimmed().toDouble(&ok);
  if (!ok)
    throw ComError(E_UNEXPECTED,
                   QStringLiteral("The display state of %1 is not a number.").arg(second));
  // A second source that is not displayed gives way to the first: with "CHAN1,CHAN2" and the reply
  // 0, two-source measurements use CHAN1 twice.
  if (shown == 0) second = first;
  cboSource1->setEditText(toShown(first));
  cboSource2->setEditText(toShown(second));
  s.output(QStringView(u":MEASure:CLEar"));
  const MeasurementSet &set = measurementsOf(module_.family());
  for (const MeasurementRow &m : set.rows) {
    const QString suffix = QString::fromLatin1(m.suffix);
    QLineEdit *box = result(suffix);
    // Cleared so that a result of an earlier acquisition does not stand beside the new ones.
    if (!tick(suffix)->isChecked()) {
      box->clear();
      continue;
    }
    if (suffix == QLatin1String("Counter") && first == QLatin1String("FUNC")) {
      box->setText(QStringLiteral("NA"));
      continue;
    }
    // The name follows the command text directly, so the table's text must bring any blank it
    // needs; a two-source row adds its separator and the second name.
    QString command = QString::fromLatin1(m.command) + first;
    if (m.twoSources) command += QLatin1String(m.separator) + second;
    const auto text = set.resultText ? set.resultText : measurementText;
    box->setText(text(ask(s, command), QString::fromUtf16(m.unit)));
  }
  // Sent last, as the queries above need the stopped acquisition; runAfterMeasure_ stays false in
  // a set without the run choice.
  if (runAfterMeasure_) s.output(QStringView(u":RUN"));
}

void QuickMeasurePanel::measureOneSource(io::Session &s) {
  // The source as the instrument names it, less every "nel" (CHANnel1 becomes CHAN1).
  const QString source = sourceOrThrow(ask(s, u":MEASure:SOURce?").remove(QStringLiteral("nel")));
  cboSource1->setEditText(toShown(source));
  s.output(QStringView(u":MEASure:CLEar"));
  const MeasurementSet &set = measurementsOf(module_.family());
  for (const MeasurementRow &m : set.rows) {
    const QString suffix = QString::fromLatin1(m.suffix);
    QLineEdit *box = result(suffix);
    if (!tick(suffix)->isChecked()) {
      box->clear();
      continue;
    }
    const QString unit = QString::fromUtf16(m.unit);
    // The counter is recognized by its place, so it must stay the first row of a one-source set.
    if (&m == &set.rows.front()) {
      // The counter measures whatever the instrument counts: no source, none for math.
      if (source == QLatin1String("FUNC")) {
        box->setText(QStringLiteral("NA"));
        continue;
      }
      // "inf" has to be caught before velixMeasurementText(), which throws on a reply without "e";
      // lower-casing makes "INF" match too.
      const QString counted = ask(s, QString::fromLatin1(m.command)).toLower();
      box->setText(counted.contains(QLatin1String("inf")) ? QStringLiteral("inf")
                                                          : velixMeasurementText(counted, unit));
      continue;
    }
    box->setText(
        velixMeasurementText(ask(s, QString::fromLatin1(m.command) + source).toLower(), unit));
  }
  if (runAfterMeasure_) s.output(QStringView(u":RUN"));
}

void QuickMeasurePanel::selectAll() {
  // The name test leaves out chkEnableRunMeas, which is a check box of the panel too; disabled
  // rows are passed over.
  for (QCheckBox *b : findChildren<QCheckBox *>())
    if (b->objectName().contains(QLatin1String("chkMea"), Qt::CaseInsensitive) && b->isEnabled())
      b->setChecked(true);
}

void QuickMeasurePanel::clearAll() {
  for (QCheckBox *b : findChildren<QCheckBox *>())
    if (b->objectName().contains(QLatin1String("chkMea"), Qt::CaseInsensitive))
      b->setChecked(false);
  // The editable source boxes contain line edits of their own; the name test keeps their text.
  for (QLineEdit *t : findChildren<QLineEdit *>())
    if (t->objectName().contains(QLatin1String("txtMea"), Qt::CaseInsensitive)) t->clear();
}

void QuickMeasurePanel::saveMeaData() {
  QString name = QDir::currentPath();
  if (!name.endsWith(QLatin1Char('/'))) name += QLatin1Char('/');
  name += QStringLiteral("Norvik");
  bool cancelled = true;
  const QString path = modComDlg32::showSave(
      window(), QStringLiteral("Scope measurement (*.csv)|*.csv|All Files (*.*)|*.*|"), name,
      QStringLiteral(".csv"), cancelled);
  if (cancelled || path.isEmpty()) return;

  QByteArray data;
  for (const char *suffix : measurementsOf(module_.family()).dialogOrder) {
    // Only ticked rows are saved, in panel order; a frequency row reads Freq,+1.00000kHz, with the
    // closing comma. A row ticked but not yet measured has an empty second field.
    if (!tick(QLatin1StringView(suffix))->isChecked()) continue;
    const QString line = csvField(QString::fromLatin1(suffix)) + QLatin1Char(',') +
                         csvField(result(QLatin1StringView(suffix))->text()) +
                         QStringLiteral(",\r\n");
    data += rt::toAnsi(line);
  }
  // The whole content is built in memory first, so saveFile() gets it in one call; an empty reason
  // means success.
  const QString reason = files::saveFile(path, data);
  if (reason.isEmpty()) return;
  ui::services().messageBox(QStringLiteral("The measurement data could not be saved to %1.\r\n%2")
                                .arg(QDir::toNativeSeparators(path), reason),
                            ui::vbCritical | ui::vbOKOnly, module_.family().deliverable);
}

}  // namespace norvik::scope
