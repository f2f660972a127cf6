/*
 * Window that draws one waveform, moves two cursors over it and loads, saves, copies and prints
 * it. A successful load ends in takeData, which stores the preamble and samples, draws the charts
 * and then sets the cursor boxes. The text of those boxes is the only record of the cursor
 * positions: typing, the step buttons and dragging all change it, and cursorChanged derives
 * read-outs, pointers and differences from it. xyUnits_ and isScopeBIN_ have to be set before
 * takeData, because drawing and labels read them. Host and error handler may both be null.
 */
#include "host/waveform/frm_chart.h"
#include "host/waveform/log.h"
#include "platform/automation/errors.h"
#include "shared/product.h"

#include "host/waveform/binary_files.h"
#include "host/waveform/chart_math.h"
#include "host/waveform/scaling.h"
#include "host/waveform/text_files.h"
#include "platform/runtime/heap_trim.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/progress.h"
#include "platform/ui/ui.h"
#include "shared/close_prompt.h"
#include "shared/error_handler.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

namespace norvik::waveform {

namespace {

constexpr double kDesignWidth = 7995 * 1.15, kDesignHeight = 7485 * 1.15;
constexpr double kTopHeight = 1935, kPointerStripHeight = 250, kPointerWidth = 165;
// Charts and X read-outs that are out of use are moved to these positions instead of being hidden,
// so the charts keep their size and can still be measured.
constexpr double kOffScreen = 30000, kHiddenLeft = -10000;
constexpr double kLabelHeight = 255, kBoxHeight = 285;
// Both end points count, so cursors at 0 and 50000 give 50001 points and still copy as text; one
// point more brings a question instead.
constexpr int32_t kCopyLimit = 50001;
constexpr qsizetype kWaitAbove = 35000;

int px(double twips) { return static_cast<int>(std::lround(ui::twipsToPixelsX(twips))); }
int py(double twips) { return static_cast<int>(std::lround(ui::twipsToPixelsY(twips))); }

void setTag(QWidget *w, int id) { w->setProperty("tag", QString::number(id)); }

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, double left,
                  double top, double width,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto *l = new QLabel(caption, parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(px(left), py(top), px(width), py(kLabelHeight));
  l->setAlignment(align);
  return l;
}

QLineEdit *makeBox(QWidget *parent, const char *name, int index, double left, double top,
                   bool grey) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setProperty("index", index);
  e->setGeometry(px(left), py(top), px(840), py(kBoxHeight));
  if (grey) {
    e->setReadOnly(true);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    e->setPalette(pal);
  }
  return e;
}

// The samples of a variant array as a view; element types other than these four are not views.
std::optional<SampleView> viewOf(const Variant &v) {
  if (!v.isArray()) return std::nullopt;
  const SafeArray &a = v.array();
  if (a.dims() != 1) return std::nullopt;
  switch (a.elementType()) {
    case VarType::Byte:
      return SampleView(a.cdata<uint8_t>());
    case VarType::Integer:
      return SampleView(a.cdata<int16_t>());
    case VarType::Single:
      return SampleView(a.cdata<float>());
    case VarType::Double:
      return SampleView(a.cdata<double>());
    default:
      return std::nullopt;
  }
}

// The samples of a reader as a variant array that takes over the reader's block: a large file's
// samples are held once, and no freed copy of them stays behind in the heap.
Variant toVariant(SampleArray &&s) {
  // A count above INT32_MAX gives an empty Variant, which takeData refuses as a record without
  // samples.
  if (s.size() > std::size_t(INT32_MAX)) return {};
  VarType t = VarType::Double;
  switch (s.type()) {
    case SampleType::Byte:
      t = VarType::Byte;
      break;
    case SampleType::Integer:
      t = VarType::Integer;
      break;
    case SampleType::Single:
      t = VarType::Single;
      break;
    case SampleType::Double:
      break;
  }
  // Count and type are read before release(), since C++ does not fix the order in which the
  // arguments of one call are evaluated.
  const auto count = static_cast<int32_t>(s.size());
  return SafeArray::adopt(t, s.release(), count);
}

QString sampleText(const SampleView &s, std::size_t i) {
  switch (s.type()) {
    case SampleType::Byte:
    case SampleType::Integer:
      return QString::number(static_cast<int>(s.at(i)));
    case SampleType::Single:
      // Formatted as a float: widened to double first, 0.1 would show the digits of 0.10000000149.
      return rt::numberTextSingle(s.as<float>()[i]);
    case SampleType::Double:
      break;
  }
  return rt::numberText(s.at(i));
}

}  // namespace

// ---- UpDown ----

UpDown::UpDown(QLineEdit *buddy, QWidget *parent) : QWidget(parent), buddy_(buddy) {
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton *b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  // Up above down, each half of the control's height.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QToolButton *b : {up_, down_}) {
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    b->setMinimumSize(1, 1);
    column->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void UpDown::setRange(int32_t min, int32_t max) {
  min_ = min;
  max_ = max;
}

void UpDown::stepBy(int steps) {
  const std::optional<double> v = rt::parseNumber(buddy_->text());
  // Text that is no number counts as the minimum before the step, and 2.5 rounds to the even 2 and
  // steps up to 3. At either end the clamped value equals the text, so no textChanged follows.
  const double next =
      std::clamp((v ? rt::roundHalfEven(*v) : double(min_)) + steps, double(min_), double(max_));
  buddy_->setText(QString::number(static_cast<qint64>(next)));
}

// ---- FrmChart ----

FrmChart::FrmChart(IWaveformHost *host, QWidget *parent) : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("frmChart"));
  buildWindow();
  resize(px(kDesignWidth), py(kDesignHeight));
  // Comes after buildWindow, since the host is given the form with its controls and tags in place.
  if (host_) host_->localizeForm(*this);
}

FrmChart::~FrmChart() {
  // The samples and the charts go with the members, after this: the heap is trimmed after that.
  rt::trimHeapSoon();
}

QString FrmChart::text(int id, const char *english) const {
  const QString s = host_ ? host_->loadString(id) : QString();
  return s.isEmpty() ? QString::fromLatin1(english) : s;
}

void FrmChart::push(const QString &procedure) {
  if (errors_) errors_->addToStack(procedure);
}

void FrmChart::report(const QString &procedure, int32_t sendType, int32_t msgTag,
                      const QString &description) {
  // With an error handler every report goes to it. Without one, log-only reports are dropped and
  // only kShowMessage with a positive tag opens a message box.
  if (errors_) {
    ErrorInfo e;
    e.hr = description.isEmpty() ? S_OK : runtimeError(75);
    e.description = description;
    e.source = QStringLiteral("frmChart");
    errors_->handleError(procedure, sendType, msgTag, e);
  } else if (sendType == CErrorHandler::kShowMessage && msgTag > 0) {
    // Without the main window's error handler the user still hears of it.
    ui::msgBox(text(msgTag, "Error saving file"), ui::vbCritical,
               QString::fromLatin1(kProgramTitle));
  }
}

void FrmChart::buildWindow() {
  picTop_ = new QWidget(this);
  picTop_->setObjectName(QStringLiteral("picTop"));
  picTop_->setAutoFillBackground(true);

  label5_ = makeLabel(picTop_, "Label5", QStringLiteral("Point"), 1320, 120, 840);
  lblxAxis_ = makeLabel(picTop_, "lblxAxis", QStringLiteral("X"), 2520, 120, 840);
  setTag(lblxAxis_, 1105);
  lblVolts_ = makeLabel(picTop_, "lblVolts", QStringLiteral("Volts"), 3360, 120, 840);
  setTag(lblVolts_, 1107);
  const char *rowNames[] = {"Label1", "Label3", "Label4"};
  const char *rowCaptions[] = {"Start", "Stop", "Delta"};
  for (int i = 0; i < 3; ++i) {
    const double top = 360 + 360 * i;
    rowLabels_[i] = makeLabel(picTop_, rowNames[i], QString::fromLatin1(rowCaptions[i]), 240, top,
                              960, Qt::AlignRight | Qt::AlignVCenter);
    setTag(rowLabels_[i], 1101 + i);
    txtPoints_[i] = makeBox(picTop_, "txtPoints", i, 1320, top, i == 2);
    txtxAxis_[i] = makeBox(picTop_, "txtxAxis", i, 2520, top, true);
    txtvolts_[i] = makeBox(picTop_, "txtvolts", i, 3360, top, true);
  }
  for (int c = 0; c < 2; ++c) {
    txtPoints_[c]->setGeometry(px(1320), py(360 + 360 * c), px(840), py(kBoxHeight));
    txtPoints_[c]->installEventFilter(this);
    udnPoints_[c] = new UpDown(txtPoints_[c], picTop_);
    udnPoints_[c]->setObjectName(QStringLiteral("udnPoints"));
    udnPoints_[c]->setProperty("index", c);
    udnPoints_[c]->setGeometry(px(2160), py(360 + 360 * c), px(255), py(kBoxHeight));
    connect(txtPoints_[c], &QLineEdit::textChanged, this, [this, c] { cursorChanged(c); });
  }

  fraDataAs_ = new QGroupBox(QStringLiteral("Data as  ..."), picTop_);
  fraDataAs_->setObjectName(QStringLiteral("fraDataAs"));
  setTag(fraDataAs_, 1109);
  fraDataAs_->setGeometry(px(4320), py(120), px(3375), py(1620));
  fraDataAs_->installEventFilter(this);
  // Index 1 is scaled and 0 is raw, the same numbers as the two charts, so the click handler can
  // pass its index straight to showChart.
  optDataType_[1] = new QRadioButton(QStringLiteral("Scaled Data"), fraDataAs_);
  optDataType_[0] = new QRadioButton(QStringLiteral("Raw data"), fraDataAs_);
  chkTimeData_ = new QCheckBox(QStringLiteral("Include X-axis data on save"), fraDataAs_);
  chkTimeData_->setObjectName(QStringLiteral("chkTimeData"));
  setTag(chkTimeData_, 1112);
  for (int i = 0; i < 2; ++i) {
    optDataType_[i]->setObjectName(QStringLiteral("optDataType"));
    optDataType_[i]->setProperty("index", i);
  }
  setTag(optDataType_[0], 1110);
  setTag(optDataType_[1], 1111);
  optDataType_[1]->setGeometry(px(240), py(360), px(3000), py(kBoxHeight));
  optDataType_[0]->setGeometry(px(240), py(720), px(3000), py(kBoxHeight));
  chkTimeData_->setGeometry(px(240), py(1080), px(3000), py(kBoxHeight));
  optDataType_[1]->setChecked(true);
  for (int i = 0; i < 2; ++i) {
    // setChecked does not raise clicked, so takeData has to call showChart itself after it has
    // chosen a button.
    connect(optDataType_[i], &QRadioButton::clicked, this, [this, i] {
      arrangeControls();
      showChart(i);
      update();
    });
  }

  lblDisplayMode_[1] = makeLabel(picTop_, "lblDisplayMode", QStringLiteral("Display Mode"), 0, 1560,
                                 1815, Qt::AlignRight | Qt::AlignVCenter);
  lblDisplayMode_[1]->setProperty("index", 1);
  setTag(lblDisplayMode_[1], 1116);
  lblDisplayMode_[0] = makeLabel(picTop_, "lblDisplayMode", QString(), 1920, 1560, 2175);
  lblDisplayMode_[0]->setProperty("index", 0);
  picTop_->installEventFilter(this);

  for (int i = 0; i < 2; ++i) {
    auto *chart = new QChart;
    chart->legend()->hide();
    auto *series = new QLineSeries(chart);
    chart->addSeries(series);
    auto *x = new QValueAxis(chart);
    auto *y = new QValueAxis(chart);
    x->setLabelsVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    charts_[i] = new QChartView(chart, this);
    charts_[i]->setObjectName(QStringLiteral("MSChart1"));
    charts_[i]->setProperty("index", i);
    charts_[i]->setFrameShape(QFrame::NoFrame);
    charts_[i]->viewport()->installEventFilter(this);
    charts_[i]->installEventFilter(this);
    charts_[i]->move(-px(kOffScreen), py(960));
    // Axis labels of another width shift the plot area without a resize of the window. The margins
    // are measured anew then, and the pointers follow on the visible chart; otherwise they would
    // point beside their samples.
    connect(chart, &QChart::plotAreaChanged, this, [this, i] {
      measurePlotArea(i);
      if (i == shown_) {
        placePointer(0, i);
        placePointer(1, i);
      }
    });
  }

  picPointer_ = new QWidget(this);
  picPointer_->setObjectName(QStringLiteral("picPointer"));
  for (int i = 0; i < 2; ++i) {
    lblPointer_[i] = new QLabel(QStringLiteral("^"), picPointer_);
    lblPointer_[i]->setObjectName(QStringLiteral("lblPointer"));
    lblPointer_[i]->setProperty("index", i);
    lblPointer_[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont f(QStringLiteral("Arial"), 12);
    f.setBold(true);
    lblPointer_[i]->setFont(f);
    lblPointer_[i]->setGeometry(px(i == 0 ? 600 : 2880), 0, px(kPointerWidth),
                                py(kPointerStripHeight));
    lblPointer_[i]->installEventFilter(this);
    lblPointer_[i]->setMouseTracking(false);
  }
  QPalette pal = lblPointer_[1]->palette();
  pal.setColor(QPalette::WindowText, QColor(64, 64, 64));
  lblPointer_[1]->setPalette(pal);
}

void FrmChart::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  layoutWindow();
}

void FrmChart::layoutWindow() {
  const int top = py(kTopHeight), strip = py(kPointerStripHeight);
  // The control area and the pointer strip have fixed heights and the charts take the rest. In a
  // window too low for both, the chart height becomes 0 and the strip starts directly below the
  // controls.
  picTop_->setGeometry(0, 0, width(), top);
  picPointer_->setGeometry(0, std::max(top, height() - strip), width(), strip);
  const int h = std::max(0, height() - top - strip);
  for (int i = 0; i < 2; ++i) {
    QChartView *v = charts_[i];
    const int left = i == shown_ ? 0 : (i == 0 ? -px(kOffScreen) : px(kOffScreen));
    v->setGeometry(left, top, width(), h);
    // The chart is resized and its layout run at once; left to a later event, the margins measured
    // below would still be those of the former size.
    v->chart()->resize(QSizeF(width(), h));
    if (v->chart()->layout()) v->chart()->layout()->activate();
    measurePlotArea(i);
  }
  placePointer(0, shown_);
  placePointer(1, shown_);
}

void FrmChart::measurePlotArea(int chart) {
  QChartView *v = charts_[chart];
  const QRectF plot = v->chart()->plotArea();
  // Without a plot area the last margins stay in force. They are distances from the chart's edges:
  // a plot from 60 to 580 in a chart 600 wide gives 60 and 20.
  if (plot.width() <= 0) return;
  const QRectF scene = v->chart()->geometry();
  margins_[chart][0] = plot.left() - scene.left();
  margins_[chart][1] = scene.right() - plot.right();
}

// ---- data ----

void FrmChart::setData(const Variant &preamble, const Variant &yData, const Variant & /*xyData*/) {
  Preamble p{};
  // The preamble is copied completely before any member changes, so a wrong type or too few
  // elements leaves the waveform on show as it was. Indexes start at lbound(), which need not be
  // 0.
  try {
    const SafeArray &a = preamble.array();
    if (a.size() < static_cast<std::size_t>(kPreambleSize))
      throw ComError::runtime(rterr::kSubscriptOutOfRange);
    for (int i = 0; i < kPreambleSize; ++i) p[i] = a.get(a.lbound() + i).toDouble();
  } catch (const std::exception &e) {
    report(QStringLiteral("SetData, # points = %1").arg(yData.isArray() ? yData.array().size() : 0),
           CErrorHandler::kLogOnly, 0, QString::fromUtf8(e.what()));
    return;
  }
  takeData(p, yData);
}

// Works in three stages: check and convert, replace the members, then rebuild the window. Every
// return of false lies in the first stage, so a refused waveform leaves the old one in place.
bool FrmChart::takeData(const Preamble &p, const Variant &yData) {
  const std::size_t count = yData.isArray() ? yData.array().size() : 0;
  const QString proc = QStringLiteral("SetData, # points = %1").arg(count);
  if (count == 0 || (yData.isArray() && yData.array().dims() != 1)) {
    report(proc, CErrorHandler::kLogOnly, 0, QStringLiteral("Subscript out of range"));
    return false;
  }
  Variant held = yData;
  try {
    // Digital samples are held as bytes. One value that a byte cannot hold, such as 300, rejects
    // the whole waveform instead of being cut off.
    if (isDigitalSource(p[kSource]) && yData.array().elementType() != VarType::Byte) {
      SafeArray out(VarType::Byte, static_cast<int32_t>(count));
      const std::span<uint8_t> dst = out.data<uint8_t>();
      const std::optional<SampleView> src = viewOf(yData);
      for (std::size_t i = 0; i < count; ++i) {
        const std::optional<uint8_t> b = rt::toByte(
            src ? src->at(i) : yData.array().get(yData.array().lbound() + int32_t(i)).toDouble());
        if (!b) throw ComError::runtime(rterr::kOverflow);
        dst[i] = *b;
      }
      held = Variant(std::move(out));
    } else if (!viewOf(yData)) {
      // Other numeric element types are held as doubles.
      SafeArray out(VarType::Double, static_cast<int32_t>(count));
      const std::span<double> dst = out.data<double>();
      const SafeArray &in = yData.array();
      for (std::size_t i = 0; i < count; ++i) dst[i] = in.get(in.lbound() + int32_t(i)).toDouble();
      held = Variant(std::move(out));
    }
  } catch (const std::exception &e) {
    report(proc, CErrorHandler::kLogOnly, 0, QString::fromUtf8(e.what()));
    rt::trimHeapSoon();  // the conversion's block is gone, and the samples go with the caller
    return false;
  }

  // Samples held in another element type than delivered: the delivered array goes when the caller
  // lets it go, and a large one would stay in the heap after that.
  if (!held.array().sharesDataWith(yData.array())) rt::trimHeapSoon();
  preamble_ = p;
  samples_ = held;
  // The view is taken from samples_ after the assignment, since samples_ keeps the memory alive
  // that it refers to. It cannot be empty here: the steps above left a one-dimensional array of
  // one of the four types viewOf accepts.
  view_ = *viewOf(samples_);
  n_ = count;
  buildCharts();

  const auto last = static_cast<int32_t>(std::min<std::size_t>(n_ - 1, INT32_MAX));
  // The range comes before the texts, because a changed text runs cursorChanged, which would
  // reject a last point beyond the old range.
  for (UpDown *u : udnPoints_) u->setRange(0, last);
  txtPoints_[0]->setText(QStringLiteral("0"));
  txtPoints_[1]->setText(QString::number(last));

  const bool digital = isDigitalSource(p[kSource]);
  // The button is chosen before showChart, since rawView() reads it. showChart then refreshes both
  // cursors, even where setText met the same text and raised no signal.
  optDataType_[digital ? 0 : 1]->setChecked(true);
  showChart(digital ? 0 : 1);
  layoutWindow();
  // arrangeControls runs after showDisplayMode because it may override it: a description of six
  // fields brings its own mode caption and text, and a shorter one hides the labels.
  showDisplayMode();
  arrangeControls();
  ui::beep();
  setWindowTitle(windowTitle() + captionSuffix(p[kSource]));
  return true;
}

void FrmChart::buildCharts() {
  // Only the drawing is thinned: the cursors, read-outs and the table use every sample.
  const std::size_t n = std::min(n_, view_.size());
  // For 10000 samples this gives 3000 rows, two for each of 1500 runs. Sample 5000 opens run 750
  // and so lies in the middle of the drawing, where pointerLeft, which counts in samples, puts its
  // pointer too.
  const std::vector<std::size_t> rows =
      chartSamples(n, [this](std::size_t i) { return view_.at(i); });
  std::vector<double> raw, scaled;
  raw.reserve(rows.size());
  scaled.reserve(rows.size());
  for (const std::size_t i : rows) {
    const double s = view_.at(i);
    scaled.push_back(chartValue(isScopeBIN_ ? s : scaledY(preamble_, s)));
    raw.push_back(s);
  }
  // Values already in units have no raw form, so chart 0 is not drawn and arrangeControls disables
  // its button.
  if (!isScopeBIN_) makeGraph(0, raw, view_.type() == SampleType::Double);
  makeGraph(1, scaled, true);
}

void FrmChart::makeGraph(int chart, const std::vector<double> &rows, bool doubles) {
  const int n = static_cast<int>(rows.size());
  // Fewer than three rows are logged and leave the chart, its axes and isDirty_ as they were.
  if (n <= 2) {
    report(QStringLiteral("frmchart.makeGraph, # points =  %1").arg(n), CErrorHandler::kLogOnly, 0);
    return;
  }
  QChart *c = charts_[chart]->chart();
  auto *series = static_cast<QLineSeries *>(c->series().front());
  auto *x = static_cast<QValueAxis *>(c->axes(Qt::Horizontal).front());
  auto *y = static_cast<QValueAxis *>(c->axes(Qt::Vertical).front());
  QList<QPointF> points;
  points.reserve(n);
  double lo = rows.front(), hi = rows.front();
  for (int k = 0; k < n; ++k) {
    points.append(QPointF(k + 1, rows[static_cast<std::size_t>(k)]));
    lo = std::min(lo, rows[static_cast<std::size_t>(k)]);
    hi = std::max(hi, rows[static_cast<std::size_t>(k)]);
  }
  x->setRange(1, n);
  const int tick = tickInterval(n);
  // Below 10 rows tickInterval gives 0, which is no usable spacing, so the axis falls back to a
  // fixed number of ticks. 3000 rows give a tick every 300.
  if (tick > 0) {
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(1);
    x->setTickInterval(tick);
  } else {
    x->setTickType(QValueAxis::TicksFixed);
  }
  // A constant record would leave the axis without height; a flat line at 5 gets the range 4 to 6
  // before it is rounded to nice numbers.
  if (lo == hi) {
    lo -= 1;
    hi += 1;
  }
  y->setRange(lo, hi);
  y->applyNiceNumbers();
  series->setPen(QPen(doubles ? QColor(255, 0, 0) : QColor(0, 255, 0)));
  // Replacing all points at once updates the series a single time, where separate appends would
  // signal for each point.
  series->replace(points);
  chartRows_[chart] = n;
  charts_[chart]->setVisible(true);
  picPointer_->setVisible(true);
  if (c->layout()) c->layout()->activate();
  measurePlotArea(chart);
  isDirty_ = true;
}

// The other chart is parked on its own side, chart 0 to the left and chart 1 to the right, as in
// layoutWindow. shown_ has to change before the cursors are refreshed, because placePointer uses
// the margins of the chart on show.
void FrmChart::showChart(int chart) {
  const int top = charts_[chart]->y();
  charts_[1 - chart]->move(chart == 1 ? -px(kOffScreen) : px(kOffScreen), top);
  charts_[chart]->move(0, top);
  shown_ = chart;
  cursorChanged(0);
  cursorChanged(1);
}

bool FrmChart::rawView() const { return optDataType_[0]->isChecked(); }

void FrmChart::showDisplayMode() {
  for (QLabel *l : lblDisplayMode_) l->setVisible(true);
  lblDisplayMode_[1]->setText(text(1116, "Display Mode:"));
  const double mode = preamble_[kDisplayMode];
  // Averaging also shows the count, as in "Average - 16"; a mode other than 0, 1 or 2 hides both
  // labels.
  if (mode == 2) {
    lblDisplayMode_[0]->setText(QStringLiteral(" ") + text(1113, "Average") +
                                QStringLiteral(" - ") + rt::numberText(preamble_[kCount]));
  } else if (mode == 0) {
    lblDisplayMode_[0]->setText(QStringLiteral(" ") + text(1114, "Normal"));
  } else if (mode == 1) {
    lblDisplayMode_[0]->setText(QStringLiteral(" ") + text(1115, "Peak Detect"));
  } else {
    for (QLabel *l : lblDisplayMode_) l->setVisible(false);
  }
}

void FrmChart::arrangeControls() {
  // The description is split at commas: fields 0 and 1 caption the scaled X and Y, 2 and 3 the raw
  // ones, 4 and 5 the display mode. In the raw view the X column moves out of sight and the Y
  // column takes its place.
  const QStringList fields = xyUnits_.split(QLatin1Char(','));
  if (isScopeBIN_) optDataType_[0]->setEnabled(false);
  const bool scaled = !rawView();
  const auto moveX = [](QWidget *w, double left) { w->move(px(left), w->y()); };
  moveX(lblxAxis_, scaled ? 2520 : kHiddenLeft);
  moveX(lblVolts_, scaled ? 3360 : 2520);
  for (int i = 0; i < 3; ++i) {
    moveX(txtxAxis_[i], scaled ? 2520 : kHiddenLeft);
    moveX(txtvolts_[i], scaled ? 3360 : 2520);
  }
  const int xField = scaled ? 0 : 2, yField = scaled ? 1 : 3;
  if (fields.size() <= yField) {
    report(QStringLiteral("ArrangeControls"), CErrorHandler::kLogOnly, -1,
           QStringLiteral("Subscript out of range"));
    return;
  }
  lblxAxis_->setText(fields[xField]);
  lblVolts_->setText(fields[yField]);
  if (fields.size() < 6) {
    for (QLabel *l : lblDisplayMode_) l->setVisible(false);
  } else {
    for (QLabel *l : lblDisplayMode_) l->setVisible(true);
    lblDisplayMode_[0]->setText(fields[5]);
    lblDisplayMode_[1]->setText(fields[4]);
  }
}

// ---- cursors ----

std::optional<int32_t> FrmChart::cursorPoint(int c) const {
  const std::optional<double> v = rt::parseNumber(txtPoints_[c]->text());
  // Empty when the box holds no number or one that a 32-bit integer cannot hold, so callers test
  // it before use.
  if (!v) return std::nullopt;
  return rt::toLong(*v);
}

void FrmChart::cursorChanged(int c) {
  if (view_.empty() || c == 2) return;
  const std::optional<double> number = rt::parseNumber(txtPoints_[c]->text());
  // Text that is no number, such as a box emptied while typing, leaves the read-outs unchanged and
  // is not corrected.
  if (!number) return;
  const std::optional<int32_t> p = rt::toLong(*number);
  UpDown *u = udnPoints_[c];
  if (!p || *p < u->minimum() || *p > u->maximum() ||
      static_cast<std::size_t>(*p) >= view_.size()) {
    // The correction changes the text, so textChanged runs this method again with a valid point,
    // and that inner call fills the read-outs. With 500 samples, 500 in the stop box becomes 499,
    // and in the start box it becomes 0.
    txtPoints_[c]->setText(c == 1 ? QString::number(udnPoints_[1]->maximum())
                                  : QStringLiteral("0"));
    ui::beep();
    return;
  }
  const auto i = static_cast<std::size_t>(*p);
  if (rawView()) {
    txtvolts_[c]->setText(sampleText(view_, i));
  } else {
    const double y = isScopeBIN_ ? sampleAt(i) : scaledY(preamble_, sampleAt(i));
    txtvolts_[c]->setText(readoutText(y));
    txtxAxis_[c]->setText(readoutText(scaledX(preamble_, *p)));
  }
  placePointer(c, shown_);
  updateInterval();
}

void FrmChart::updateInterval() {
  const std::optional<int32_t> p0 = cursorPoint(0), p1 = cursorPoint(1);
  if (!p0 || !p1) return;
  txtPoints_[2]->setText(QString::number(qint64(*p1) - *p0));
  if (rawView()) {
    const std::optional<double> y0 = rt::parseNumber(txtvolts_[0]->text());
    const std::optional<double> y1 = rt::parseNumber(txtvolts_[1]->text());
    if (y0 && y1) txtvolts_[2]->setText(rt::numberText(*y1 - *y0));
    return;
  }
  // While a shorter record is loaded, the start box is set first and the stop box may still hold
  // the old last point, say 9999 when there are now 500 samples. This test keeps the reads below
  // in range; setting the stop box then computes the difference.
  if (*p0 < 0 || *p1 < 0 || static_cast<std::size_t>(std::max(*p0, *p1)) >= view_.size()) return;
  const auto y = [this](int32_t p) {
    return isScopeBIN_ ? sampleAt(std::size_t(p)) : scaledY(preamble_, sampleAt(std::size_t(p)));
  };
  // Differences come from the samples, not from the rounded read-outs: 1.234 and 1.236 read 1.23
  // and 1.24, yet their difference is shown as "2 m".
  txtvolts_[2]->setText(readoutText(y(*p1) - y(*p0)));
  txtxAxis_[2]->setText(readoutText(scaledX(preamble_, *p1) - scaledX(preamble_, *p0)));
}

void FrmChart::placePointer(int c, int chart) {
  // During a drag the pointer stays under the mouse instead of jumping to the middle of the
  // nearest sample's share. The test of n_ keeps pointerLeft from dividing by zero.
  if (dragging_ || n_ == 0) return;
  const std::optional<double> p = rt::parseNumber(txtPoints_[c]->text());
  if (!p) return;
  const double left = pointerLeft(charts_[chart]->width(), margins_[chart][0], margins_[chart][1],
                                  n_, *p, lblPointer_[0]->width());
  lblPointer_[c]->move(static_cast<int>(std::lround(left)), lblPointer_[c]->y());
}

void FrmChart::dragPointer(int c, int mouseX) {
  QLabel *l = lblPointer_[c];
  // mouseX is relative to the pointer, so this centres it on the mouse: at x 100 with width 10 and
  // the mouse at 12, it moves to 107 and its centre to 112.
  l->move(l->x() + mouseX - l->width() / 2, l->y());
  dragging_ = true;
  const int k = shown_;
  // layoutWindow makes the strip as wide as the charts, so the chart's margins hold here too.
  // setText runs cursorChanged before it returns, which is why dragging_ can be cleared right
  // after it.
  const int32_t p =
      draggedPoint(picPointer_->width(), margins_[k][0], margins_[k][1], l->x(), l->width(), n_);
  txtPoints_[c]->setText(QString::number(p));
  dragging_ = false;
}

bool FrmChart::eventFilter(QObject *watched, QEvent *event) {
  for (int c = 0; c < 2; ++c) {
    if (watched == txtPoints_[c] && event->type() == QEvent::KeyPress) {
      const QString t = static_cast<QKeyEvent *>(event)->text();
      // Only printable characters other than digits are swallowed. Backspace and Ctrl shortcuts
      // have codes below 32 and arrow keys carry no text, so they pass. Pasted text is not checked
      // here but by cursorChanged.
      if (t.size() == 1 && t[0].unicode() >= 32 &&
          !(t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9'))) {
        ui::beep();
        return true;
      }
    }
    if (watched == lblPointer_[c] && event->type() == QEvent::MouseMove) {
      auto *m = static_cast<QMouseEvent *>(event);
      if (m->buttons() & Qt::LeftButton) dragPointer(c, static_cast<int>(m->position().x()));
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent *>(event)->button() == Qt::RightButton &&
      (watched == picTop_ || watched == fraDataAs_ || watched == charts_[0]->viewport() ||
       watched == charts_[1]->viewport())) {
    setFocus();
    if (host_) host_->showChartPopup(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- files ----

bool FrmChart::save(const QString &fullFilePath) {
  push(QStringLiteral("SaveToFile, ") + fullFilePath);
  const bool wait = n_ > static_cast<std::size_t>(kWaitAbove) + 1;
  if (wait && host_) {
    host_->showWait(QStringLiteral("Saving data to file."));
    // A command chosen now runs first; the document may be gone afterwards.
    const QPointer<FrmChart> self(this);
    // host_ is a member and cannot be read once the window is destroyed, yet the wait window still
    // has to be taken down; hence the local copy.
    IWaveformHost *host = host_;
    ui::doEvents();
    if (!self) {
      host->hideWait();
      return false;
    }
  }
  if (host_) host_->setStatusText(text(1117, "Saving data as text"));

  // This result stands when there are no samples or a cursor box holds no number; the user then
  // gets the same message as after a failed write.
  Outcome result = Outcome::failure(QStringLiteral("No data to save."));
  const std::optional<int32_t> p0 = cursorPoint(0), p1 = cursorPoint(1);
  if (!view_.empty() && p0 && p1) {
    SaveRequest r;
    r.path = fullFilePath;
    r.preamble = preamble_;
    r.samples = view_;
    r.xyDescription = xyUnits_;
    r.raw = rawView();
    r.first = *p0;
    r.last = *p1;
    r.includeX = chkTimeData_->isChecked();
    r.valuesInUnits = isScopeBIN_;
    result = saveToFile(r);
  }
  if (host_) host_->setStatusText(QString());
  if (wait && host_) host_->hideWait();
  if (!result) {
    const bool binary = lowerExtension(fullFilePath) == QLatin1String("bin");
    report(binary ? QStringLiteral("SaveDataBinary") : QStringLiteral("SaveDataText"),
           CErrorHandler::kShowMessage, 201, result.error);
    return false;
  }
  setWindowTitle(fullFilePath);
  isDirty_ = false;
  return true;
}

void FrmChart::showInvalidFile() {
  ui::msgBox(
      QStringLiteral(
          "This is not a valid file.\r\n\r\nTo retrieve a file, save it as a raw scope data \r\n"
          "text file, or save it as a .bin file"),
      ui::vbCritical, QString::fromLatin1(kProgramTitle));
}

void FrmChart::loadText(const QString &filePath, bool &cancel, bool raw) {
  push((raw ? QStringLiteral("LoadFileRawTXT, file: ") : QStringLiteral("LoadFileTXT, file: ")) +
       filePath);
  Preamble p{};
  SampleArray s;
  QString title;
  const LoadResult r =
      loadWaveformText(filePath, raw ? TextReader::Raw : TextReader::Text, p, s, title);
  if (r.status == LoadStatus::NoFile) return;
  // A stop by the user discards even a file that was read to its end. It is tested before
  // validity, so that a cancelled load brings no message about an invalid file.
  if (r.status == LoadStatus::Cancelled || ui::progressCancelled()) {
    cancel = true;
    report(QStringLiteral("LoadFileTXT, file path = ") + filePath, CErrorHandler::kLogOnly, -1,
           QStringLiteral("cancelled"));
    return;
  }
  if (!r.loaded()) {
    showInvalidFile();
    cancel = true;
    report(QStringLiteral("LoadFileTXT, file path = ") + filePath, CErrorHandler::kLogOnly, -1,
           r.detail);
    return;
  }
  cancel = false;
  // Set before takeData, whose call of arrangeControls takes the captions from it.
  xyUnits_ = title;
  takeData(p, toVariant(std::move(s)));
}

void FrmChart::loadFileRawText(const QString &filePath, bool &cancel) {
  loadText(filePath, cancel, true);
}

void FrmChart::loadFileText(const QString &filePath, bool &cancel) {
  loadText(filePath, cancel, false);
}

void FrmChart::loadFileBinary(const QString &filePath, bool &cancel, int32_t &noOfWaveforms,
                              int32_t &lastKnownByte) {
  push(QStringLiteral("LoadFileBinary") + filePath);
  Preamble p{};
  SampleArray s;
  QString title;
  // The program's own format is tried first, and any result other than a missing file or success
  // leads on to the instrument reader. For an own file noOfWaveforms and lastKnownByte stay as the
  // caller passed them.
  const LoadResult own = loadFileBin(filePath, p, s, title);
  if (own.status == LoadStatus::NoFile) return;
  if (own.loaded()) {
    cancel = false;
    xyUnits_ = title;
    // A title ending in a blank marks float samples that are already in units, so drawing and
    // read-outs must skip the scaling.
    isScopeBIN_ = title.endsWith(QLatin1Char(' '));
    takeData(p, toVariant(std::move(s)));
    return;
  }
  // Not the program's own file: one waveform of an instrument's file. Its source is not stored there;
  // such waveforms count as analog source 0.
  Preamble q{};
  const LoadResult scope = loadScopeFileBin(filePath, q, s, title, noOfWaveforms, lastKnownByte);
  if (scope.status == LoadStatus::NoFile) return;
  if (ui::progressCancelled()) {
    report(QStringLiteral("LoadFileBIN, file path = ") + filePath, CErrorHandler::kLogOnly, -1,
           QStringLiteral("cancelled"));
    cancel = true;
    return;
  }
  if (!scope.loaded()) {
    showInvalidFile();
    report(QStringLiteral("LoadFileBIN, file path = ") + filePath, CErrorHandler::kLogOnly, -1,
           scope.detail);
    cancel = true;
    return;
  }
  cancel = false;
  isScopeBIN_ = true;
  xyUnits_ = title;
  takeData(q, toVariant(std::move(s)));
}

// ---- clipboard, picture, print ----

void FrmChart::copyToClipboard() {
  push(QStringLiteral("frmChart.Copy"));
  const bool includeX = chkTimeData_->isChecked();
  std::optional<int32_t> p0 = cursorPoint(0), p1 = cursorPoint(1);
  if (!p0 || !p1 || view_.empty()) {
    report(QStringLiteral("frmChart.copy"), CErrorHandler::kLogOnly, -1,
           QStringLiteral("Type mismatch"));
    return;
  }
  const qint64 count = std::llabs(qint64(*p1) - *p0) + 1;
  QClipboard *clip = QGuiApplication::clipboard();
  if (count > kCopyLimit) {
    QString msg = QStringLiteral(
                      "The copy command copies the chart and up\r\nto %1 thousand points between "
                      "the cursors under the "
                      "graph.\r\n\r\nThere are # thousand points for this waveform.\r\nPlease "
                      "change the cursor to copy "
                      "fewer points or\r\nclick OK to save only the chart as a picture.\r\n")
                      .arg(50);
    const qsizetype hash = msg.indexOf(QLatin1Char('#'));
    msg.replace(hash, 1, rt::numberText(double(count) / 1000.0));
    // Cancel leaves the clipboard as it was; OK replaces its content with the picture alone.
    if (ui::msgBox(msg, ui::vbOKCancel | ui::vbQuestion) == ui::vbOK) {
      clip->clear();
      auto *data = new QMimeData;
      data->setImageData(formPicture());
      clip->setMimeData(data);
    }
    return;
  }
  const bool raw = rawView();
  Preamble range = preamble_;
  int32_t first = *p0, last = *p1;
  // Works on a copy, so the document's own preamble keeps describing the whole record.
  rangePreamble(range, raw, includeX, first, last);
  const QString text =
      makeDataString(range, view_, raw, first, last, includeX, QLatin1Char('\t'), isScopeBIN_);
  // Empty text is logged, but the picture is copied all the same.
  if (text.isEmpty())
    report(QStringLiteral("modSaveData.makeDataString"), CErrorHandler::kLogOnly, -1);
  // Picture and text go on the clipboard as one entry.
  auto *data = new QMimeData;
  data->setImageData(formPicture());
  data->setText(text);
  clip->setMimeData(data);
}

QImage FrmChart::formPicture() {
  push(QStringLiteral("frmChart.FormPicture"));
  // Inside an MDI window the picture takes in that window with its frame; elsewhere only the form
  // is grabbed.
  QWidget *window = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
  return window->grab().toImage();
}

void FrmChart::printFrm(bool showDialog) {
  try {
    if (host_) host_->printDocument(showDialog);
  } catch (...) {
    logFailure();
  }
}

void FrmChart::closeEvent(QCloseEvent *event) {
  if (!isDirty_) {
    event->accept();
    return;
  }
  // isDirty_ is passed as a function and not as a value, so it can be read after the save has run.
  // On Gone neither the event nor a member is touched.
  switch (askToSaveBeforeClose(
      this,
      [this] {
        if (host_) host_->saveAs();
      },
      [this] { return isDirty_; })) {
    case CloseAnswer::Gone:
      return;
    case CloseAnswer::Keep:
      event->ignore();
      return;
    case CloseAnswer::Close:
      event->accept();
      return;
  }
}

// ---- free functions of the interface ----

QWidget *createWaveformDocument(IWaveformHost *host, QWidget *parent) {
  return new FrmChart(host, parent);
}

// Gives null for a null pointer and for a widget that is no waveform document.
IWaveformDocument *waveformDocument(QWidget *w) { return dynamic_cast<IWaveformDocument *>(w); }

bool saveDataQvb(const QString &path, std::span<const Variant> preambles,
                 std::span<const Variant> data, CErrorHandler *errorHandler) {
  Outcome result;
  try {
    std::vector<QvbWaveform> list;
    for (std::size_t i = 0; i < preambles.size(); ++i) {
      // An empty preamble is skipped. Data is read at the same index, so the pairs do not shift.
      if (preambles[i].isEmpty()) continue;
      const SafeArray &a = preambles[i].array();
      if (a.size() < static_cast<std::size_t>(kPreambleSize))
        throw ComError::runtime(rterr::kSubscriptOutOfRange);
      QvbWaveform w;
      for (int k = 0; k < kPreambleSize; ++k) w.preamble[k] = a.get(a.lbound() + k).toDouble();
      if (i < data.size()) {
        // Missing data or an element type without a view leaves the samples empty, but the
        // waveform still goes to the writer. The views refer to memory of data, which outlives the
        // call.
        if (const std::optional<SampleView> v = viewOf(data[i])) w.samples = *v;
      }
      list.push_back(w);
    }
    result = writeQvbFile(path, list);
  } catch (const std::exception &e) {
    result = Outcome::failure(QString::fromUtf8(e.what()));
  }
  if (!result && errorHandler) {
    ErrorInfo e;
    e.hr = runtimeError(75);
    e.description = result.error;
    e.source = QStringLiteral("modSaveData");
    errorHandler->handleError(QStringLiteral("SaveDataQvb"), CErrorHandler::kShowMessage, 201, e);
  }
  return result.ok;
}

}  // namespace norvik::waveform
