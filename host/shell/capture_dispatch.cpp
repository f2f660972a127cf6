#include "host/shell/capture_dispatch.h"

#include "host/shell/dialogs.h"
#include "host/shell/document_factory.h"
#include "host/shell/localize.h"
#include "host/shell/log.h"
#include "host/shell/main_window.h"
#include "host/shell/satellite_mgr.h"
#include "host/plotter/document/screen_document.h"
#include "host/shell/settings_keys.h"
#include "host/shell/string_table.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/attempt.h"
#include "platform/automation/error.h"
#include "platform/automation/errors.h"
#include "platform/automation/samples.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/pointers.h"
#include "platform/ui/ui.h"
#include "shared/capture_types.h"
#include "shared/error_handler.h"
#include "shared/stopwatch.h"

#include <QAction>
#include <QFile>
#include <QStatusBar>

#include <array>
#include <cmath>
#include <limits>

namespace norvik::host {

namespace {

// A screen document that refused what it was given (it said why) goes again: no empty document
// stays behind.
void dropRefused(MainWindow &window, plotter::IScreenDocument &screen, QWidget *doc) {
  screen.setDirty(false);
  if (window.unloadDocument(doc)) window.loadNewPlotter(-1);
  window.resetStatus();
}

using ui::kDefaultPointer;
using ui::kHourglass;
// Sanity limit of one waveform's number of points as an add-in reports it.
constexpr int64_t kMaxWaveformPoints = int64_t(1) << 26;

QString title() { return QString::fromLatin1(kProgramTitle); }

int32_t roundHalfEvenToInt(double v) {
  const double r = rt::roundHalfEven(v);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    throw ComError::runtime(rterr::kOverflow);
  return int32_t(r);
}

// The element a Variant holds "equals the number 0": Empty, a numeric 0, Boolean False.
bool equalsZero(const Variant &v) {
  if (v.isEmpty()) return true;
  if (v.type() == VarType::String || v.isArray() || v.isObject() || v.isNull()) return false;
  try {
    return v.toDouble() == 0.0;
  } catch (const std::exception &) {
    logFailure();
    return false;
  }
}

// The waveform document interface of a document widget, or nullptr.
waveform::IWaveformDocument *chartDocument(QWidget *w) {
  return dynamic_cast<waveform::IWaveformDocument *>(w);
}

QStringList stringListOf(const Variant &v) {
  QStringList list;
  const SafeArray &a = v.array();
  if (a.dims() == 0) return list;
  for (int32_t i = a.lbound(); i <= a.ubound(); ++i) list << a.get(i).toString();
  return list;
}

}  // namespace

CaptureDispatch::CaptureDispatch(MainWindow &window) : window_(window) {}
CaptureDispatch::~CaptureDispatch() = default;

void CaptureDispatch::repaintStatus() { window_.statusBar()->repaint(); }

ComPtr<IDispatch> &CaptureDispatch::cacheSlot(int slot) {
  if (slot < 0) throw ComError::runtime(rterr::kSubscriptOutOfRange);
  if (size_t(slot) >= cache_.size()) cache_.resize(slot + 1);
  return cache_[slot];
}

ComPtr<IDispatch> CaptureDispatch::cachedAddIn(int slot) const {
  if (slot < 0 || size_t(slot) >= cache_.size()) return {};
  return cache_[slot];
}

ComPtr<IDispatch> CaptureDispatch::addInForDelivery(int slot) {
  ComPtr<IDispatch> &cached = cacheSlot(slot);
  if (!cached && window_.satelliteMgr())
    attempt([&] { cached = window_.satelliteMgr()->getSatellite(slot); });
  if (!cached) throw ComError::runtime(rterr::kObjectNotSet);
  return cached;
}

void CaptureDispatch::getAvailableDataFromSatellite(int menuIndex, bool showDialog) {
  // One capture at a time: a command chosen while pending events run during a delivery does
  // not start another.
  if (running_) return;
  running_ = true;
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{running_};

  // Hourglass; check the chosen entry only.
  window_.setMousePointer(kHourglass);
  const QList<QAction *> entries = window_.instrumentEntries();
  const QPointer<QAction> entry = entries.value(menuIndex);
  for (QAction *a : entries) a->setChecked(false);
  if (entry && !entry->isSeparator()) entry->setChecked(true);

  // The add-in behind the entry; an entry without one starts no capture.
  const std::optional<int> slot =
      window_.satelliteMgr() ? window_.satelliteMgr()->addInOfMenuIndex(menuIndex) : std::nullopt;
  if (!slot) {
    window_.resetStatus();
    return;
  }
  // Create the add-in on first use.
  ComPtr<IDispatch> addIn;
  attempt([&] {
    ComPtr<IDispatch> &cached = cacheSlot(*slot);
    if (!cached) cached = window_.satelliteMgr()->getSatellite(*slot);
    addIn = cached;
  });
  if (!addIn) {
    // Every call on an empty slot fails; the cancel test counts that as cancelled.
    window_.resetStatus();
    return;
  }

  // Drop an append request with no document open, and the bits 8 and 16.
  int32_t actionType = 0;
  attempt([&] { actionType = get(addIn, u"ActionType").toLong(); });
  if (window_.documents().isEmpty())
    attempt([&] {
      put(addIn, u"ActionType",
          Variant(int32_t(get(addIn, u"ActionType").toLong() & ~kActionAppend)));
    });
  if (actionType & kActionClearedBefore)
    attempt([&] {
      put(addIn, u"ActionType",
          Variant(int32_t(get(addIn, u"ActionType").toLong() & ~kActionClearedBefore)));
    });
  // Where the add-in keeps its settings, and whether it shows its capture dialog.
  attempt([&] { put(addIn, u"RegistryKey", Variant(appKey())); });
  attempt([&] { put(addIn, u"showDialog", Variant(showDialog)); });
  // The capture; blocks until the add-in returns.
  attempt([&] { call(addIn, u"GetDataFromInstrument", {}); });
  // What the add-in captured, and what it asks the host to do with it.
  int32_t dataType = 0;
  attempt([&] { actionType = get(addIn, u"ActionType").toLong(); });
  attempt([&] { dataType = get(addIn, u"DataType").toLong(); });
  // Cancelled (or unreadable): nothing is delivered.
  bool cancelled = true;
  attempt([&] { cancelled = get(addIn, u"cancel").toBool(); });
  if (cancelled) {
    window_.resetStatus();
    return;
  }
  // Deliveries by the DataType bits, in this order.
  if (dataType & kDataHpgl2) {
    window_.setStatusText(QStringLiteral("Getting Screen Image"));
    repaintStatus();
    getHpgl2FromSatellite(*slot, actionType);
  }
  if (dataType & kDataPcl) getPclFromSatellite(*slot);
  if (dataType & kDataImageFile) {
    window_.setStatusText(QStringLiteral("Getting Screen Image"));
    repaintStatus();
    getImageFileFromSatellite(*slot);
  }
  if (dataType & kDataWaveform) getDataFromSatellite(*slot);
  if (dataType & kDataWaveforms) getMultiDataFromSatellite(*slot);
  // The entry's caption becomes what the add-in names itself now.
  attempt([&] {
    const QString name = get(addIn, u"ModifiedMenuName").toString();
    if (!name.isEmpty() && entry) entry->setText(name);
  });
  window_.resetStatus();
}

// ---------------------------------------------------------------------------------------------
// Delivery

void CaptureDispatch::captureLogEntry(double seconds, double points, double channel) {
  attempt([&] {
    CErrorHandler *errors = window_.errorHandler();
    if (!errors) return;
    const QString crlf = QStringLiteral("\r\n");
    errors->addToStack(crlf + QStringLiteral("No Error") + crlf +
                       QStringLiteral("Time to get data from instrument ") + rt::str(seconds) +
                       QStringLiteral("sec") + crlf + QStringLiteral("Number of points =") +
                       rt::str(points) + crlf + QStringLiteral("Channel =") + rt::str(channel) +
                       crlf);
  });
  attempt([&] {
    clearErrorInfo();
    if (CErrorHandler *errors = window_.errorHandler())
      errors->handleError(QString(), CErrorHandler::kLogOnly, -1);
  });
}

// Opens the next waveform document and lets pending events run; when the add-in then reports
// a cancel, the new document is closed again and false comes back.
bool CaptureDispatch::newDocumentUnlessCancelled(const ComPtr<IDispatch> &addIn,
                                                 QPointer<QWidget> &doc) {
  attempt([&] { doc = window_.loadNewDoc(0); });
  // Empty until the data arrive: closing it now has nothing to save.
  if (waveform::IWaveformDocument *chart = doc ? chartDocument(doc) : nullptr)
    chart->setDirty(false);
  const int32_t number = window_.waveformCounter();
  ui::doEvents();
  bool cancelled = false;
  attempt([&] { cancelled = get(addIn, u"cancel").toBool(); });
  if (!cancelled) return true;
  window_.setMousePointer(kDefaultPointer);
  window_.setStatusText(QStringLiteral("User Canceled"));
  // Its number goes back only when it really closed and no later document took the next one.
  const bool closed = doc && window_.unloadDocument(doc);
  if (closed && window_.waveformCounter() == number) attempt([&] { window_.loadNewDoc(-1); });
  modTime::delay(500);
  window_.setStatusText(QString());
  return false;
}

void CaptureDispatch::getDataFromSatellite(int slot) {
  attempt([&] {
    if (CErrorHandler *errors = window_.errorHandler())
      errors->addToStack(QStringLiteral("GetDataFromSatellite"));
  });
  QString captureTime;
  attempt([&] { window_.setStatusText(LoadResString(cTagGettingData)); });
  repaintStatus();
  window_.setMousePointer(kHourglass);
  modTime::startStopwatch();
  attempt([&] { captureTime = rt::generalDate(rt::toOleDate(ui::services().now())); });

  ComPtr<IDispatch> addIn;
  attempt([&] { addIn = addInForDelivery(slot); });

  // The document being filled; pending events may close it.
  QPointer<QWidget> doc;
  if (!newDocumentUnlessCancelled(addIn, doc)) return;

  window_.setMousePointer(kHourglass);
  waveform::IWaveformDocument *sink = doc ? chartDocument(doc) : nullptr;
  if (sink) {
    attempt([&] { sink->setXYunits(get(addIn, u"XYdescription").toString()); });
    attempt([&] {
      const Variant preamble = get(addIn, u"Preamble");
      const Variant ydata = get(addIn, u"ydata");
      const Variant xyData = get(addIn, u"xyData");
      sink->setData(preamble, ydata, xyData);
      sink->setDirty(true);
    });
    attempt([&] { sink->setTimeCapture(captureTime); });
  }

  double points = 0, channel = 0;
  bool haveFigures = attempt([&] {
    const Variant preamble = get(addIn, u"Preamble");
    const SafeArray &a = preamble.array();
    points = a.get(a.lbound() + 2).toDouble();
    channel = a.get(a.lbound() + 10).toDouble();
  });
  if (haveFigures) {
    captureLogEntry(modTime::elapsedMs() / 1000.0, points, channel);
  } else {
    attempt([&] {
      if (CErrorHandler *errors = window_.errorHandler())
        errors->handleError(QString(), CErrorHandler::kLogOnly, -1);
    });
  }
  window_.resetStatus();
}

void CaptureDispatch::getMultiDataFromSatellite(int slot) {
  attempt([&] {
    if (CErrorHandler *errors = window_.errorHandler())
      errors->addToStack(QStringLiteral("GetMultiDataFromSatellite"));
  });
  QString captureTime;
  attempt([&] { captureTime = rt::generalDate(rt::toOleDate(ui::services().now())); });
  attempt([&] { window_.setStatusText(LoadResString(cTagGettingData)); });
  repaintStatus();
  window_.setMousePointer(kHourglass);
  modTime::startStopwatch();

  ComPtr<IDispatch> addIn;
  attempt([&] { addIn = addInForDelivery(slot); });

  // Number of waveforms.
  int n = 0;
  attempt([&] {
    const Variant preamble = get(addIn, u"Preamble");
    if (!preamble.isArray()) return;
    n = roundHalfEvenToInt(double(preamble.array().size()) / 11.0);
  });
  window_.setMousePointer(kHourglass);

  int64_t offset = 0;
  std::array<double, 11> block{};
  for (int k = 0; k < n; ++k) {
    // The waveform's preamble block; positions past the end keep the previous values.
    attempt([&] {
      const Variant preamble = get(addIn, u"Preamble");
      const SafeArray &a = preamble.array();
      const int64_t total = int64_t(a.size());
      for (int j = 0; j < 11; ++j) {
        const int64_t i = int64_t(11) * k + j;
        if (i < total) attempt([&] { block[j] = a.get(int32_t(a.lbound() + i)).toDouble(); });
      }
    });
    // Its number of points.
    int64_t p = 0;
    attempt([&] { p = roundHalfEvenToInt(block[2]); });
    p = std::clamp<int64_t>(p, 0, kMaxWaveformPoints);
    // Its samples.
    Variant samples;
    attempt([&] {
      const Variant ydata = get(addIn, u"ydata");
      const SafeArray none;
      const SafeArray &src = ydata.isArray() ? ydata.array() : none;
      samples = withSampleType(typeName(ydata).contains(QLatin1String("Integer")),
                               [&]<class T>(T) { return mapSamples<T>(src, offset, p); });
    });
    offset += p;
    // Its description quadruple.
    QString quadruple;
    attempt([&] {
      const QStringList parts = get(addIn, u"XYdescription").toString().split(QLatin1Char(','));
      QStringList quad;
      for (int j = 0; j < 4; ++j) {
        const qsizetype i = qsizetype(4) * k + j;
        if (i < parts.size())
          quad << parts[i];
        else
          quad << (j < parts.size() ? parts[j] : QString());
      }
      quadruple = quad.join(QLatin1Char(','));
    });
    // A new document; pending events run. Cancel ends the delivery; documents of
    // earlier waveforms stay.
    QPointer<QWidget> doc;
    if (!newDocumentUnlessCancelled(addIn, doc)) return;
    // Fill it, unless it was closed meanwhile.
    if (waveform::IWaveformDocument *sink = doc ? chartDocument(doc) : nullptr) {
      attempt([&] { sink->setXYunits(quadruple); });
      attempt([&] {
        Variant preamble = doubles(std::span<const double>(block));
        sink->setData(preamble, samples, get(addIn, u"xyData"));
        sink->setDirty(true);
      });
      attempt([&] { sink->setTimeCapture(captureTime); });
    }
    // One line per capture in the capture log: time taken, points and bytes per point.
    captureLogEntry(modTime::elapsedMs() / 1000.0, block[2], block[10]);
  }
  window_.resetStatus();
}

void CaptureDispatch::getHpgl2FromSatellite(int slot, int32_t actionType) {
  try {
    ComPtr<IDispatch> addIn = addInForDelivery(slot);
    // The plot and the font the add-in names for its labels.
    const Variant data = get(addIn, u"HPGL2Data");
    const QString type = typeName(data);
    Variant args[2] = {Variant(int16_t(1)), Variant()};
    const QString font = addIn->invoke(u"Execute", InvokeKind::Method, args).toString();

    if (type == QLatin1String("Byte()")) {
      const QByteArray newBytes = toByteArray(data);
      // Append to the active document, or a new one when none is open.
      if (actionType & kActionAppend) {
        QWidget *active = window_.activeDocument();
        if (!active) {
          QPointer<QWidget> doc = window_.loadNewPlotter(0);
          plotter::IScreenDocument *screen = plotter::screenDocument(doc);
          if (!screen) throw ComError::runtime(rterr::kTypeMismatch);
          screen->setHPGL2BinaryData(newBytes);
          screen->Plot();
        } else {
          plotter::IScreenDocument *screen = plotter::screenDocument(active);
          if (!screen) throw ComError::runtime(rterr::kNoSuchMember);
          const QByteArray existing = screen->HPGL2BinaryData();
          if (existing.isEmpty()) {
            ui::msgBox(QStringLiteral("Unable to append data to existing form."), ui::vbCritical,
                       title());
            window_.resetStatus();
            return;
          }
          Variant target = bytes(QByteArrayView(existing));
          appendArray(target, data);
          screen->setHPGL2BinaryData(toByteArray(target));
          screen->Plot();
        }
      }
      // A new document, after the font went to the plotter options.
      if (actionType & kActionNewDocument) {
        if (font.size() > 2 && window_.documentFactory())
          window_.documentFactory()->setPlotterOptionFontName(window_.plotterOptionsDialog(), font);
        QPointer<QWidget> doc = window_.loadNewPlotter(0);
        plotter::IScreenDocument *screen = plotter::screenDocument(doc);
        if (!screen) throw ComError::runtime(rterr::kTypeMismatch);
        screen->setHPGL2BinaryData(newBytes);
        screen->Plot();
        bool hintOff = false;
        attempt([&] {
          const QString v = settings::getSetting(
              appKey(), settingsSection(), hintOffValue(MSG_PlotterHint), QStringLiteral("False"));
          auto b = rt::parseBool(v);
          if (!b) throw ComError::runtime(rterr::kTypeMismatch);
          hintOff = *b;
        });
        if (!hintOff) {
          frmFirstMsg hint(&window_);
          hint.loadMsg(MSG_PlotterHint);
        }
      }
    } else if (type == QLatin1String("String()")) {
      const int32_t dataType = get(addIn, u"DataType").toLong();
      if (dataType & 4) {
        plotter::IScreenDocument *screen = plotter::screenDocument(window_.activeDocument());
        if (!screen) throw ComError::runtime(rterr::kObjectNotSet);
        Variant target = strings(screen->HPGL2StringCommands().toStringList());
        appendArray(target, data);
        screen->setHPGL2StringCommands(plotter::HPGL2CommandArray::fromTexts(stringListOf(target)));
        screen->RefreshPlotter();
      } else {
        QPointer<QWidget> doc = window_.loadNewPlotter(0);
        plotter::IScreenDocument *screen = plotter::screenDocument(doc);
        if (!screen) throw ComError::runtime(rterr::kTypeMismatch);
        screen->setHPGL2StringCommands(plotter::HPGL2CommandArray::fromTexts(stringListOf(data)));
        screen->RefreshPlotter();
      }
    } else {
      window_.resetStatus();
    }
  } catch (const std::exception &) {
    logFailure();
    window_.resetStatus();
  }
}

void CaptureDispatch::getPclFromSatellite(int slot) {
  try {
    ComPtr<IDispatch> addIn = addInForDelivery(slot);
    const Variant data = get(addIn, u"HPPCLData");
    if (typeName(data) != QLatin1String("Byte()")) {
      window_.resetStatus();
      return;
    }
    QPointer<QWidget> doc = window_.loadNewPlotter(0);
    plotter::IScreenDocument *screen = plotter::screenDocument(doc);
    if (!screen) throw ComError::runtime(rterr::kTypeMismatch);
    if (!screen->PCLtoBMP(toByteArray(data)) && doc) dropRefused(window_, *screen, doc);
  } catch (const std::exception &) {
    logFailure();
    window_.resetStatus();
  }
}

void CaptureDispatch::getImageFileFromSatellite(int slot) {
  ComPtr<IDispatch> addIn;
  attempt([&] { addIn = addInForDelivery(slot); });
  QString path;
  attempt([&] { path = get(addIn, u"BMPfilePath").toString(); });
  QPointer<QWidget> doc;
  attempt([&] { doc = window_.loadNewPlotter(0); });
  attempt([&] {
    plotter::IScreenDocument *screen = plotter::screenDocument(doc);
    if (screen && !screen->LoadFileBMP(path) && doc) dropRefused(window_, *screen, doc);
  });
  // The file is the host's now: deleted also when loading failed.
  attempt([&] {
    if (!path.isEmpty()) QFile::remove(path);
  });
}

void CaptureDispatch::appendArray(Variant &target, const Variant &source) {
  const SafeArray &src = source.array();
  SafeArray &dst = target.array();
  // Keep everything up to the last element that is not 0.
  int64_t keep = 0;
  if (dst.dims() > 0) {
    if (dst.elementType() == VarType::Byte) {
      auto d = std::as_const(dst).data<uint8_t>();
      for (int64_t i = int64_t(d.size()) - 1; i >= 0; --i)
        if (d[size_t(i)] != 0) {
          keep = i + 1;
          break;
        }
    } else {
      for (int32_t i = dst.ubound(); i >= dst.lbound(); --i)
        if (!equalsZero(dst.get(i))) {
          keep = int64_t(i - dst.lbound()) + 1;
          break;
        }
    }
  }
  const int64_t n = src.dims() > 0 ? int64_t(src.size()) : 0;
  const int64_t total = keep + n;
  if (total > std::numeric_limits<int32_t>::max()) throw ComError::runtime(rterr::kOverflow);

  SafeArray out(dst.dims() > 0 ? dst.elementType() : src.elementType(), int32_t(total));
  if (out.elementType() == VarType::Byte &&
      (dst.dims() == 0 || dst.elementType() == VarType::Byte) &&
      src.elementType() == VarType::Byte) {
    auto o = out.data<uint8_t>();
    if (keep > 0) {
      auto d = std::as_const(dst).data<uint8_t>();
      std::copy_n(d.begin(), keep, o.begin());
    }
    if (n > 0) {
      auto s = src.data<uint8_t>();
      std::copy_n(s.begin(), n, o.begin() + keep);
    }
  } else {
    for (int64_t i = 0; i < keep; ++i) out.set(int32_t(i), dst.get(int32_t(dst.lbound() + i)));
    for (int64_t i = 0; i < n; ++i) out.set(int32_t(keep + i), src.get(int32_t(src.lbound() + i)));
  }
  target = Variant(std::move(out));
}
}  // namespace norvik::host
