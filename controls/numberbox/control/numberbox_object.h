#pragma once
// The numeric entry box as a component: an object called by member name (interface _QvrNumberBox)
// that owns a QvrNumberBox widget, raises the box's events to its containers' sinks (interface
// __QvrNumberBox), and answers INumberBoxSite for the container's own work: embedding the widget,
// loading and saving through the property bag, design mode.
//
// Members by name, with their DISPIDs: Format, BuddyValue, ForeColor, hWnd, Locked, MaxLength,
// MouseIcon, MousePointer, PasswordChar, Text (-517), Appearance (-520), BorderStyle, Enabled (-514),
// Font (-512), RightToLeft (-611), BuddyNumSteps, BuddyStart, BuddyRange, Value, validateNumber,
// Refresh, Alignment, BackColor. Events, arguments by reference: Change, Click, DblClick,
// KeyDown(KeyCode, Shift), KeyPress(KeyAscii), KeyUp(KeyCode, Shift), MouseDown/MouseMove/MouseUp
// (Button, Shift, X, Y).
//
// Font is a small font object (Name, Size, Bold, Italic, Underline, Strikethrough) that reads and
// writes the box's font; Set Font = another object with those members copies them. MouseIcon by
// name answers Nothing or a picture object with Width and Height (pixels); Set MouseIcon = Nothing
// clears it (a picture itself is set through the widget or the property bag).
#include "controls/numberbox/control/propertybag.h"
#include "controls/numberbox/control/qvrnumberbox.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/events.h"

#include <QPointer>
#include <QUuid>

namespace norvik::numberbox {

// Identity of the control class and its type library.
inline const QUuid kNumberBoxClsid{QStringLiteral("{65E4FA25-A218-4023-BFF3-DA6EB79E219F}")};
inline const QString kNumberBoxProgId = QStringLiteral("QvrNumberBoxLib.QvrNumberBox");
inline const QUuid kNumberBoxLibId{QStringLiteral("{C352D587-C1F2-471F-87C5-276F79C6EF0E}")};
inline const QUuid kNumberBoxInterfaceIid{QStringLiteral("{6D79B170-7C8E-4D11-A24E-A8CC0D3C3CD2}")};
inline const QUuid kNumberBoxEventsIid{QStringLiteral("{54E14E4F-5295-4B37-ADDF-8A81B61E4E0A}")};
inline const QUuid kAppearanceTypeId{QStringLiteral("{F1C65DEF-D7E9-4C7B-89A9-EEA90B0A9174}")};
inline const QUuid kBorderTypeId{QStringLiteral("{6AD11F54-2728-44AB-88D0-80A5EF312DE6}")};
inline const QString kNumberBoxDescription = QStringLiteral("Quelvar NumberBox Control");
inline const QString kNumberBoxHelpFile = QStringLiteral("qvrNumberBox.HLP");

// What a container does with the control besides calling its members. Property puts reach the
// container through the widget's propertyChanged(QString) signal (the name of the property put).
class INumberBoxSite : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{3B0E6C52-8F1D-4B6A-9E57-0C4F7D2A91B3}")); }
  // The widget to embed; the container may reparent it. Null once the container deleted it.
  virtual QvrNumberBox *widget() = 0;
  virtual void initNew() = 0;                     // first placement
  virtual void load(const PropertyBag &bag) = 0;  // ReadProperties
  virtual void save(PropertyBag &bag) = 0;        // WriteProperties
  virtual void setUserMode(bool userMode) = 0;    // the container's ambient user mode
  // Event sinks: objects called by event name, or C++ handlers.
  virtual int advise(ComPtr<IDispatch> sink) = 0;
  virtual int advise(EventSource::Handler handler) = 0;
  virtual void unadvise(int cookie) = 0;
};

class NumberBoxObject : public Dispatchable<NumberBoxObject, INumberBoxSite> {
 public:
  NumberBoxObject();
  ~NumberBoxObject() override;

  static const DispatchTable<NumberBoxObject> &dispatchTable();
  void *queryInterface(const QUuid &iid) override;

  QvrNumberBox *widget() override { return box_; }
  void initNew() override;
  void load(const PropertyBag &bag) override;
  void save(PropertyBag &bag) override;
  void setUserMode(bool userMode) override;
  int advise(ComPtr<IDispatch> sink) override { return events_.advise(std::move(sink)); }
  int advise(EventSource::Handler handler) override { return events_.advise(std::move(handler)); }
  void unadvise(int cookie) override { events_.unadvise(cookie); }

  // The box, or runtime error 91 once its widget was deleted by the container.
  QvrNumberBox &box() const;

 private:
  void connectEvents();

  QPointer<QvrNumberBox> box_;
  EventSource events_;
};

// A new control object (the class factory's product).
ComPtr<IUnknown> createNumberBox();

}  // namespace norvik::numberbox
