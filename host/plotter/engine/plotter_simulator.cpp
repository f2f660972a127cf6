/*
 * Replays cut plotter commands as drawing on a surface it does not own. Plot cuts the byte stream
 * and then calls Refresh, which restores defaults, clears the surface and replays the command list
 * followed by the comment list. replay hands each element to executeCommand, whose handlers share
 * pen state, corners, aspect ratio and character sizes through members. Ordinary failures are
 * passed over and the next step runs, while Aborted unwinds the whole replay. Callbacks may
 * destroy the emulator, so the life token is checked after they return, and the replay generation
 * after pending events.
 */
#include "host/plotter/engine/plotter_simulator.h"

#include "host/plotter/log.h"
#include "host/plotter/engine/plotter_error.h"
#include "host/plotter/engine/plotter_numbers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace norvik::plotter {

using detail::checkedFinite;
using detail::Fields;
using detail::parseNumber;
using detail::toInt32;
using detail::val;

namespace {

// Indexed by pen number. Red sits in the low byte, so 0xFF is pure red and 0xFF0000 pure blue.
constexpr OleColor kDefaultColors[8] = {0xFFFFFF, 0x0,      0xFF,     0xFF00,
                                        0xFFFF,   0xFF0000, 0xFF00FF, 0xFFFF00};

// Packs both characters into one integer so that a mnemonic can be a case label; different pairs
// give different values.
constexpr std::uint32_t code(char16_t a, char16_t b) { return (std::uint32_t(a) << 16) | b; }

// A field of IP or SC as a single-precision number; a field that is no number fails.
float singleField(const Fields &f, qsizetype i) {
  if (i >= f.size()) raise(rterr::kSubscriptOutOfRange);
  const auto v = parseNumber(f[i]);
  if (!v) raise(rterr::kTypeMismatch);
  // The range is tested before narrowing, because converting a double beyond the range of float is
  // undefined.
  if (std::fabs(*v) > FLT_MAX) raise(rterr::kOverflow);
  return float(*v);
}

}  // namespace

// Nothing reads the number in life_. Weak copies of the pointer expire with the emulator, which is
// how code returning from a callback learns that its object is gone.
clsPlotterSimulator::clsPlotterSimulator() : life_(std::make_shared<const int>(0)) {
  userColors_[0] = 0;
  for (int p = 1; p <= 7; ++p) {
    userColors_[p] = kDefaultColors[p];
    userLineTypes_[p] = 0;
  }
  // By default the comment list only lifts the pen and sets the plain character advance.
  comments_ = HPGL2CommandArray::fromTexts({QStringLiteral("PU"), QStringLiteral("DR1,0")});
}

clsPlotterSimulator::~clsPlotterSimulator() = default;

OleColor clsPlotterSimulator::defaultPenColor(int pen) {
  if (pen < 0 || pen > 7) raise(rterr::kSubscriptOutOfRange);
  return kDefaultColors[pen];
}

// Pen 0 has a colour but no line type, so the range starts at 1 here.
std::int16_t clsPlotterSimulator::defaultPenLineType(int pen) {
  if (pen < 1 || pen > 7) raise(rterr::kSubscriptOutOfRange);
  return 0;
}

// Sets and reads in one call: kKeepColor leaves the stored colour alone and just returns it.
OleColor clsPlotterSimulator::penColor(int pen, OleColor color) {
  if (pen < 0 || pen > 7) raise(rterr::kSubscriptOutOfRange);
  if (color != kKeepColor) userColors_[pen] = color;
  return userColors_[pen];
}

// A line type of -1 reads the stored value without changing it.
std::int16_t clsPlotterSimulator::penLineType(int pen, std::int16_t lineType) {
  if (pen < 1 || pen > 7) raise(rterr::kSubscriptOutOfRange);
  if (lineType != -1) userLineTypes_[pen] = lineType;
  return userLineTypes_[pen];
}

// The raw pointer alone cannot tell whether the surface still exists; its life token can.
bool clsPlotterSimulator::surfaceAlive() const { return surface_ && !surfaceLife_.expired(); }

// Forgets a surface that has gone and raises an error instead of returning a dangling reference.
// Fetch the surface again after anything that may run events.
PlotSurface &clsPlotterSimulator::surf() {
  if (!surfaceAlive()) {
    surface_ = nullptr;
    raise(rterr::kObjectNotSet);
  }
  return *surface_;
}

PlotSurface *clsPlotterSimulator::pictureBox() const { return surfaceAlive() ? surface_ : nullptr; }

QString clsPlotterSimulator::plotterFontName() const {
  return surfaceAlive() ? surface_->fontName() : QString();
}

void clsPlotterSimulator::setPlotterFontName(const QString &name) {
  // Sets a fixed-pitch font first, so that a failure with the wanted name still leaves a usable
  // one.
  attempt([&] { surf().setFontName(QStringLiteral("Courier New")); });
  attempt([&] { surf().setFontName(name); });
  attempt([&] { surf().setFontBold(false); });
}

// The surface stays owned by the caller; null detaches it. Attaching one also stops a replay that
// is under way, since the generation changes, and applies the default scaling and character size.
void clsPlotterSimulator::setPictureBox(PlotSurface *surface) {
  surface_ = surface;
  surfaceLife_ = surface ? surface->lifeToken() : std::weak_ptr<const int>();
  if (!surface) return;
  ++replayGeneration_;
  try {
    attempt([&] { cmdDF(); });
  } catch (const Aborted &) {
    // Closed or superseded while pending events ran: touch nothing more.
  }
}

// Progress runs on one scale from 0 to 1000: cutting fills the part up to kCutShare and the replay
// the rest. A failed cut leaves the surface undrawn.
void clsPlotterSimulator::Plot() {
  progressFrom_ = 0;
  progressTo_ = kCutShare;
  try {
    convertBinaryToStringCmds();
  } catch (const std::exception &) {
    logFailure();
    progressTo_ = 1000;
    return;
  } catch (const Aborted &) {
    // The emulator may be gone: touch nothing.
    qCDebug(lcPlotter) << "cutting stopped: the document closed or the work was cancelled";
    return;
  }
  progressFrom_ = kCutShare;
  progressTo_ = 1000;
  Refresh();
}

// Maps the share done into the current segment. Halfway through a segment from 200 to 1000 it
// reports 600. A total of 0 counts as nothing done.
void clsPlotterSimulator::progress(std::int64_t done, std::int64_t total) {
  if (!progress_) return;
  // The report may replace progress_ or destroy the emulator, so a copy is called and the life
  // token is looked at before any member is touched again.
  const std::function<bool(std::int64_t, std::int64_t)> report = progress_;
  const double part = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
  const auto whole = std::int64_t(progressFrom_ + part * (progressTo_ - progressFrom_));
  const std::weak_ptr<const int> self = life_;
  const bool goOn = report(whole, 1000);
  if (self.expired() || !goOn) throw Aborted{};
}

void clsPlotterSimulator::Refresh() {
  // Local copies: the emulator may be gone when the replay stops.
  const std::function<void(bool)> busy = busyPointer_;
  const std::weak_ptr<const int> self = life_;
  if (busy) busy(true);
  // Makes an outer replay, from whose pending events this call may come, stop as soon as it gets
  // control back.
  ++replayGeneration_;
  try {
    // Scaling comes before the drawing steps below. If its pending events stop the work, Aborted
    // passes through attempt and skips everything up to the handler.
    attempt([&] { cmdDF(); });
    attempt([&] { surf().setBackColor(backcolor_); });
    // Without a background picture first, so that the surface is cleared once.
    attempt([&] { surf().setPicture(QImage()); });
    attempt([&] { surf().cls(); });
    attempt([&] { surf().setDrawMode(CopyPen); });
    replay(cmds_, true);
    // Runs second, so comments are drawn over the plot.
    replay(comments_);
    attempt([&] { surf().repaint(); });
  } catch (const Aborted &) {
    qCDebug(lcPlotter) << "replay stopped: the document closed or a newer replay began";
  }
  // Members may be reset only while the emulator lives; the busy pointer is ended in either case
  // through the local copy.
  if (!self.expired()) progressFrom_ = 0;
  if (busy) busy(false);
}

// Replays both lists with the scaling now in force: unlike Refresh it neither applies the defaults
// first nor clears the surface.
void clsPlotterSimulator::printHpgl2() {
  ++replayGeneration_;
  try {
    replay(cmds_);
    replay(comments_);
  } catch (const Aborted &) {
    qCDebug(lcPlotter) << "replay stopped: the document closed or a newer replay began";
  }
}

void clsPlotterSimulator::refreshPictureBox(const HPGL2CommandArray &cmdArray) {
  ++replayGeneration_;
  try {
    replay(cmdArray);
  } catch (const Aborted &) {
    qCDebug(lcPlotter) << "replay stopped: the document closed or a newer replay began";
  }
}

void clsPlotterSimulator::tryRepaint() {
  attempt([&] { surf().repaint(); });
}

// Lets the host handle events in the middle of a replay and throws Aborted if the work must not go
// on. The emulator's own life is tested first, because the later tests read members.
void clsPlotterSimulator::runPendingEvents() {
  const std::weak_ptr<const int> self = life_;
  const std::uint64_t generation = replayGeneration_;
  if (pendingEvents_) {
    const std::function<void()> events = pendingEvents_;  // the call may replace the member
    events();
    if (self.expired()) throw Aborted{};
  }
  // If the generation was 5 before the events and a Refresh made it 6, the newer replay has
  // already drawn, and going on would draw old commands over it.
  if (replayGeneration_ != generation) throw Aborted{};  // a newer replay ran meanwhile
  if (surface_ && surfaceLife_.expired()) {
    surface_ = nullptr;
    throw Aborted{};
  }
  if (cancelCheck_) {
    const std::function<bool()> check = cancelCheck_;
    const bool cancel = check();
    if (self.expired() || cancel) throw Aborted{};
  }
}

void clsPlotterSimulator::replay(const HPGL2CommandArray &list, bool reportProgress) {
  // A shared copy: the list may be replaced while pending events run.
  const HPGL2CommandArray elements = list;
  try {
    surf().setForeColor(0);
  } catch (const std::exception &) {
    logFailure();
    tryRepaint();
  }
  try {
    surf().setDrawWidth(lineThickness_);
  } catch (const std::exception &) {
    logFailure();
    tryRepaint();
  }
  // Every list starts with the pen up and absolute coordinates, whatever the list before it left
  // behind.
  penUp_ = true;
  relative_ = false;
  const qsizetype count = elements.size();
  elements.forEach([&](qsizetype index, QStringView e) {
    // Stands outside the try block below; a stop requested by the report ends the whole replay.
    if (reportProgress && (index + 1) % kReplayReportCommands == 0) progress(index + 1, count);
    if (e.size() < 2) return true;  // placeholder
    try {
      // Mnemonics are matched in upper case, so "pa" works like "PA"; the handler gets just the
      // text after the two letters.
      executeCommand(QChar(e[0]).toUpper().unicode(), QChar(e[1]).toUpper().unicode(), e.sliced(2));
    } catch (const std::exception &) {
      // A failing command costs only its own remaining work: it is logged, what was drawn so far
      // is shown, and the next command runs.
      logFailure();
      tryRepaint();
    }
    return true;
  });
}

void clsPlotterSimulator::executeCommand(char16_t c0, char16_t c1, QStringView p) {
  switch (code(c0, c1)) {
    case code(u'P', u'A'):
      cmdPA(p);
      break;
    case code(u'D', u'F'):
      cmdDF();
      break;
    case code(u'D', u'R'):
      cmdDR(p);
      break;
    case code(u'I', u'P'):
      cmdIP(p);
      break;
    case code(u'L', u'B'):
      cmdLB(p);
      break;
    case code(u'L', u'T'):
      cmdLT(p);
      break;
    case code(u'S', u'M'):
      cmdSM(p);
      break;
    case code(u'C', u'P'):
      cmdCP(p);
      break;
    case code(u'U', u'C'):
      cmdUC(p);
      break;
    case code(u'P', u'R'):
      cmdPR(p);
      break;
    case code(u'P', u'U'):
      cmdPU(p);
      break;
    case code(u'P', u'D'):
      cmdPD(p);
      break;
    case code(u'S', u'C'):
      cmdSC(p);
      break;
    case code(u'S', u'P'):
      cmdSP(p);
      break;
    case code(u'S', u'R'):
      cmdSR(p);
      break;
    case code(u'S', u'I'):
      cmdSI(p);
      break;
    default:
      break;  // VS and everything the emulator does not draw
  }
}

// The order matters: IP restores the aspect ratio that SC uses to fit the surface, and SR derives
// the character size from the corners that SC sets. Pending events run inside SC, so this can
// throw Aborted.
void clsPlotterSimulator::cmdDF() {
  relative_ = false;
  cmdIP(QStringView());
  cmdSC(u"0,6000,0,5000");
  cmdSR(QStringView());
}

void clsPlotterSimulator::moveOrDrawTo(double x, double y) {
  PlotSurface &s = surf();
  if (penUp_)
    s.moveTo(x, y);
  else
    s.lineTo(x, y);
}

void clsPlotterSimulator::cmdPA(QStringView p) {
  relative_ = false;
  PlotSurface &s = surf();
  // Remembers the position before the move; a short CP that follows starts from here.
  crX_ = float(s.currentX());
  crY_ = float(s.currentY());
  const Fields f(p);
  if (!symbol_.isEmpty()) plotSymbol(p);
  for (qsizetype i = 0; i + 1 < f.size(); i += 2) moveOrDrawTo(val(f[i]), val(f[i + 1]));
  // Checked after the loop, so with five numbers the two complete pairs are carried out before the
  // error is raised.
  if (f.size() % 2) raise(rterr::kSubscriptOutOfRange);
}

void clsPlotterSimulator::cmdPU(QStringView p) {
  penUp_ = true;
  penTo(p);
}

void clsPlotterSimulator::cmdPD(QStringView p) {
  // PD without coordinates marks the current point, so that a pen set down and lifted again leaves
  // a dot.
  if (p.trimmed().isEmpty()) {
    penDot();
    return;
  }
  penUp_ = false;
  penTo(p);
}

void clsPlotterSimulator::penDot() {
  PlotSurface &s = surf();
  penUp_ = false;
  s.pset(s.currentX(), s.currentY(), s.foreColor());
}

void clsPlotterSimulator::penTo(QStringView p) {
  if (p.trimmed().isEmpty()) return;
  PlotSurface &s = surf();
  const Fields f(p);
  for (qsizetype i = 0; i + 1 < f.size(); i += 2) {
    double x = val(f[i]), y = val(f[i + 1]);
    // After PR the pairs are offsets, each added to the position the previous pair reached:
    // 10,0,10,0 ends 20 to the right.
    if (relative_) {
      x = checkedFinite(s.currentX() + x);
      y = checkedFinite(s.currentY() + y);
    }
    moveOrDrawTo(x, y);
  }
  if (f.size() % 2) raise(rterr::kSubscriptOutOfRange);
}

void clsPlotterSimulator::cmdPR(QStringView p) {
  relative_ = true;
  PlotSurface &s = surf();
  const Fields f(p);
  if (!symbol_.isEmpty()) plotSymbol(p);
  for (qsizetype i = 0; i + 1 < f.size(); i += 2) {
    const double dx = val(f[i]), dy = val(f[i + 1]);
    // An offset of 99 or more in either direction is not drawn as a line: the pair becomes a dot
    // at the current position.
    if (std::fabs(dy) >= 99 || std::fabs(dx) >= 99) {
      penDot();
      continue;
    }
    s.lineTo(checkedFinite(s.currentX() + dx * aspectRatio_), checkedFinite(s.currentY() + dy));
  }
  if (f.size() % 2) raise(rterr::kSubscriptOutOfRange);
}

// Draws a user-defined character from a list that mixes pen switches (one field) with offsets (two
// fields). "0,4,99,3,0,-99" moves by 0,4 with the pen up, lowers it, draws by 3,0 and lifts it
// again.
void clsPlotterSimulator::cmdUC(QStringView p) {
  PlotSurface &s = surf();
  const Fields f(p);
  const QPointF start = s.currentPoint();
  penUp_ = true;
  for (qsizetype i = 0; i < f.size();) {
    const double v = val(f[i]);
    if (v >= 99) {
      penUp_ = false;
      ++i;
    } else if (v <= -99) {
      penUp_ = true;
      ++i;
    } else {
      // An offset needs its second number; what was drawn before the missing one stays.
      if (i + 1 >= f.size()) raise(rterr::kSubscriptOutOfRange);
      const double w = val(f[i + 1]);
      // The ratio is 0 when IP names corners of equal height, so it is tested before the division.
      if (aspectRatio_ == 0) raise(rterr::kDivisionByZero);
      const double tx = checkedFinite(s.currentX() + v / aspectRatio_ + 0.001);
      const double ty = checkedFinite(s.currentY() + w);
      if (penUp_)
        s.moveTo(tx, ty);
      else
        s.lineTo(tx, ty);
      i += 2;
    }
  }
  // Ends one advance to the right of the start, wherever the strokes ended, so the next character
  // lines up.
  s.moveTo(start.x() + advance_, start.y());
}

void clsPlotterSimulator::cmdIP(QStringView p) {
  // Empty parameters restore only the ratio; the corners keep their values.
  if (p.isEmpty()) {
    aspectRatio_ = kDefaultAspectRatio;
    return;
  }
  try {
    const Fields f(p);
    x1_ = singleField(f, 0);
    y1_ = singleField(f, 1);
    x2_ = singleField(f, 2);
    y2_ = singleField(f, 3);
    if (x1_ == x2_) raise(rterr::kDivisionByZero);
    // Height over width: corners 0,0 and 6000,5000 give 5000 / 6000, about 0.833.
    aspectRatio_ = checkedFinite(std::fabs((double(y2_) - y1_) / (double(x1_) - x2_)));
  } catch (const std::exception &) {
    logFailure();
    aspectRatio_ = kDefaultAspectRatio;  // the corners read so far stay
  }
}

void clsPlotterSimulator::cmdSC(QStringView p) {
  const Fields f(p);
  if (f.size() < 4) raise(rterr::kSubscriptOutOfRange);
  // All four fields are read into locals first, so a bad one raises before any corner changes. The
  // order is xmin, xmax, ymin, ymax, unlike the point pairs of IP.
  const float xmin = singleField(f, 0), xmax = singleField(f, 1);
  const float ymin = singleField(f, 2), ymax = singleField(f, 3);
  x1_ = xmin;
  x2_ = xmax;
  y1_ = ymin;
  y2_ = ymax;

  // May throw Aborted or lose the surface, so no reference is held across it and surf() is called
  // anew below.
  runPendingEvents();

  attempt([&] {
    PlotSurface &s = surf();
    // Leaves only the lambda: a printer page is not resized, but its scale is still set below.
    if (s.isPrinter()) return;
    attempt([&] {
      const QSize parent = s.parentSize();
      const double w = parent.width(), h = parent.height();
      if (w == 0 || h == 0) raise(rterr::kDivisionByZero);
      double nw, nh;
      // True when the full width fits the parent's height. At ratio 0.833 a 600 by 600 parent
      // gives 600 by 500, while a 600 by 400 parent takes the other branch and gives 480 by 400.
      if (1.0 / w > aspectRatio_ / h) {
        nw = w;
        nh = aspectRatio_ * w;
      } else {
        if (aspectRatio_ == 0) raise(rterr::kDivisionByZero);
        nh = h;
        nw = h / aspectRatio_;
      }
      s.resize(QSize(toInt32(nw), toInt32(nh)));
    });
    attempt([&] { s.commitPicture(); });
  });

  // The margin added on each side, as a share of the range. A zoom of 100 gives 0; a zoom of 80
  // gives 0.1, so 0 to 6000 becomes -600 to 6600 and the plot looks smaller.
  const double m = (1.0 - zoom_ / 100.0) / 2.0;
  const double x1p = x1_ - (double(x2_) - x1_) * m;
  const double y1p = y1_ - (double(y2_) - y1_) * m;
  const double x2p = x2_ + (double(x2_) - x1_) * m;
  const double y2p = y2_ + (double(y2_) - y1_) * m;
  attempt([&] { surf().setScaleMode(ScaleMode::User); });
  attempt([&] { surf().setScaleTop(y2p); });
  attempt([&] { surf().setScaleLeft(x1p); });
  // The height is negative when y2p lies above y1p: the top edge holds the larger y, so y grows
  // upwards as on a plotter.
  attempt([&] { surf().setScaleHeight(y1p - y2p); });
  attempt([&] { surf().setScaleWidth(x2p - x1p); });
}

void clsPlotterSimulator::cmdSP(QStringView p) {
  PlotSurface &s = surf();
  const std::int32_t n = toInt32(val(p));
  // Pen 0, also chosen by SP without a number, draws in the background colour.
  if (n == 0) {
    s.setForeColor(backcolor_);
    return;
  }
  if (n < 0) return;
  // Higher numbers wrap round the seven pens: 7 stays 7, 8 becomes 1 and 14 becomes 7.
  const int pen = int((n - 1) % 7) + 1;
  // Without colours the user's line types still tell the pens apart. Colour and style are set in
  // separate attempts, so a failure of one does not prevent the other.
  if (isMonochrome_) {
    attempt([&] { s.setForeColor(0); });
    attempt([&] { s.setDrawStyle(userLineTypes_[pen]); });
  } else if (isDefaultPenColors_) {
    attempt([&] { s.setForeColor(kDefaultColors[pen]); });
    attempt([&] { s.setDrawStyle(defaultPenLineType(pen)); });
  } else {
    attempt([&] { s.setForeColor(userColors_[pen]); });
    attempt([&] { s.setDrawStyle(userLineTypes_[pen]); });
  }
}

void clsPlotterSimulator::cmdLT(QStringView p) {
  PlotSurface &s = surf();
  const std::int32_t n = toInt32(val(p));
  s.setDrawStyle(n % 6);  // the remainder keeps the sign; a negative style is refused
}

}  // namespace norvik::plotter
