#pragma once
// A capture: runs an add-in's GetDataFromInstrument through the add-in object cache and routes
// what it delivers (HP-GL/2 plots, PCL dumps, image files, one or several waveforms) into new or
// active documents of the main window.
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace norvik::host {

class MainWindow;

class CaptureDispatch {
 public:
  explicit CaptureDispatch(MainWindow &window);
  ~CaptureDispatch();
  CaptureDispatch(const CaptureDispatch &) = delete;
  CaptureDispatch &operator=(const CaptureDispatch &) = delete;

  // One capture through the add-in behind an Instrument menu index. Ignored while a capture is
  // running or being delivered (pending events run during a delivery).
  void getAvailableDataFromSatellite(int menuIndex, bool showDialog);
  bool running() const { return running_; }

  // The cached add-in object of a table index (null when none was created yet).
  ComPtr<IDispatch> cachedAddIn(int slot) const;
  // Releases every cached add-in object (the window's teardown, after its documents).
  void releaseAddIns() { cache_.clear(); }

  // Deliveries of a capture's results.
  void getDataFromSatellite(int slot);
  void getMultiDataFromSatellite(int slot);
  void getHpgl2FromSatellite(int slot, int32_t actionType);
  void getPclFromSatellite(int slot);
  void getImageFileFromSatellite(int slot);

  // target = target without its trailing zero elements, followed by source; indexes from 0.
  static void appendArray(Variant &target, const Variant &source);

 private:
  ComPtr<IDispatch> &cacheSlot(int slot);
  ComPtr<IDispatch> addInForDelivery(int slot);
  bool newDocumentUnlessCancelled(const ComPtr<IDispatch> &addIn, QPointer<QWidget> &doc);
  void captureLogEntry(double seconds, double points, double channel);
  void repaintStatus();

  MainWindow &window_;
  std::vector<ComPtr<IDispatch>> cache_;
  bool running_ = false;
};

}  // namespace norvik::host
