/*
 * Builds a form of four labelled combo boxes for serial port settings and wraps it in an object
 * that can be driven by member name or through IRS232Settings. The settings live only in the combo
 * boxes: a put selects an item and a get reads the data of the current item, so a choice made by
 * the user and one made by a program look the same. Label texts and font come from an optional
 * resource object and pass through applyTexts to the widget, with English as the fallback. The
 * control class is registered once, when the library is loaded.
 */
#include "controls/io/rs232_control.h"
#include "platform/automation/errors.h"
#include "platform/io/log.h"

#include "platform/components/components.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>

#include <mutex>

namespace norvik::io {

namespace {

// Kept as a string because CategoryId hands it out letter for letter; a round trip through QUuid
// would change its mixed case.
const QString kCategory = QStringLiteral("{A83D581A-7464-44c1-84F0-84CC109A7B99}");
const QUuid kResourceManagerClsid{QStringLiteral("{ACBE0788-987E-11D3-8EDB-00108301AE36}")};

// Fallback label for a string id. An id outside 450 to 453 gives a null string.
QString englishText(int32_t id) {
  switch (id) {
    case 450:
      return QStringLiteral("Baud Rate:");
    case 451:
      return QStringLiteral("Parity:");
    case 452:
      return QStringLiteral("Size:");
    case 453:
      return QStringLiteral("Handshake:");
    default:
      return {};
  }
}

// The settings object shares its widget with a container. It holds no copy of the settings, so
// each get and put goes to the widget and fails once that is gone.
class Rs232ControlObject final
    : public Dispatchable<Rs232ControlObject, IRS232Settings, IRs232ControlSite> {
 public:
  Rs232ControlObject() : widget_(new Rs232Widget) {}
  ~Rs232ControlObject() override {
    // Without a parent the widget still belongs to this object. Once a container has given it a
    // parent, Qt's parent-child rule deletes it, and deleting it here would pull it out of a live
    // window.
    if (widget_ && !widget_->parent()) delete widget_.data();
  }
  Rs232Widget *widget() override { return widget_; }
  // Access for members that need the widget: the caller gets a runtime error instead of a null
  // dereference after the container has deleted it.
  Rs232Widget &w() {
    if (!widget_) throw ComError::runtime(rterr::kObjectNotSet);
    return *widget_;
  }
  int32_t parity() override { return w().parity(); }
  void setParity(int32_t v) override { w().setParity(v); }
  int32_t baudRate() override { return w().baudRate(); }
  void setBaudRate(int32_t v) override { w().setBaudRate(v); }
  int32_t dataBits() override { return w().dataBits(); }
  void setDataBits(int32_t v) override { w().setDataBits(v); }
  int32_t handshake() override { return w().handshake(); }
  void setHandshake(int32_t v) override { w().setHandshake(v); }

  // Replaces the resource object and relabels at once. Null is valid and brings back the English
  // texts.
  void setResources(ComPtr<IDispatch> r) {
    resources_ = std::move(r);
    applyTexts();
  }
  // Returns 0 without a resource object, the same number that LoadResources takes for built-in
  // English. An error raised by the resource object goes on to the caller.
  int32_t countryCode() {
    if (!resources_) return 0;
    return get(resources_, u"CountryCode").toLong();
  }
  // Country 0 skips the manager altogether. For other countries a ComError, from creating the
  // manager or from asking it for the resource, also ends with a null resource and English labels.
  void loadResources(int32_t country) {
    ComPtr<IDispatch> r;
    if (country != 0) {
      try {
        auto manager = query<IDispatch>(components::createObject(kResourceManagerClsid));
        // The argument vector is a temporary that lives until the end of the whole statement, so
        // the span over its data stays valid during the call.
        if (manager)
          r = callRef(manager, u"Resource",
                      std::span<Variant>(
                          std::vector<Variant>{Variant(kCategory), Variant(country)}.data(), 2))
                  .toObject();
      } catch (const ComError &) {
        r = nullptr;  // no module for that country: built-in English
      }
    }
    // Reached on success and on failure, so a failed load drops the earlier language instead of
    // keeping it.
    setResources(std::move(r));
  }
  // Index i stands for string id 450 + i, so t[1] is the text for 451, the parity label. Each
  // lookup has its own try, so one failing id costs only its own translation.
  void applyTexts() {
    QString t[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = englishText(450 + i);
      if (resources_) {
        try {
          const QString s =
              call(resources_, u"LoadResString", {Variant(int32_t(450 + i))}).toString();
          // An empty answer counts as no translation and leaves the English text in place.
          if (!s.isEmpty()) t[i] = s;
        } catch (const ComError &) {
          logFailure();
        }
      }
    }
    w().setTexts(t[0], t[1], t[2], t[3]);
    if (resources_) {
      try {
        // The changes are made on a copy and set last, so if FontName or FontSize fails, the
        // widget keeps its font untouched.
        QFont f = w().font();
        f.setFamily(call(resources_, u"FontName").toString());
        const int size = call(resources_, u"FontSize").toLong();
        // Only sizes 1 to 99 are taken; with 0 or 100 the family still changes but the size stays.
        if (size > 0 && size < 100) f.setPointSize(size);
        w().setFont(f);
      } catch (const ComError &) {
        logFailure();
      }
    }
  }

  // One table, built on first use, serves every instance; the callbacks therefore get the object
  // as an argument and capture nothing.
  static const DispatchTable<Rs232ControlObject> &dispatchTable() {
    using S = Rs232ControlObject;
    static const auto t =
        DispatchTable<S>(QStringLiteral("QvrRS232Ctl"))
            .property(
                QStringLiteral("Parity"), [](S &s) { return s.parity(); },
                [](S &s, int32_t v) { s.setParity(v); })
            .property(
                QStringLiteral("BaudRate"), [](S &s) { return s.baudRate(); },
                [](S &s, int32_t v) { s.setBaudRate(v); })
            .property(
                QStringLiteral("DataBits"), [](S &s) { return s.dataBits(); },
                [](S &s, int32_t v) { s.setDataBits(v); })
            .property(
                QStringLiteral("Handshake"), [](S &s) { return s.handshake(); },
                [](S &s, int32_t v) { s.setHandshake(v); })
            .get(QStringLiteral("CategoryId"), [](S &) { return kCategory; }, {.dispid = 1})
            .get(QStringLiteral("CountryCode"), [](S &s) { return s.countryCode(); }, {.dispid = 2})
            .get(QStringLiteral("Resources"), [](S &s) { return Variant(s.resources_); },
                 {.dispid = 3})
            .putRef(QStringLiteral("Resources"),
                    [](S &s, const Variant &v) {
                      s.setResources(v.isNothing() ? nullptr : v.toObject());
                    })
            .method(QStringLiteral("LoadResources"), [](S &s, int32_t cc) { s.loadResources(cc); },
                    {.dispid = 4});
    return t;
  }

 private:
  // Becomes null by itself when the widget is deleted, which is what w() and the destructor test
  // for.
  QPointer<Rs232Widget> widget_;
  ComPtr<IDispatch> resources_;
};

}  // namespace

ComPtr<IUnknown> createRs232Control() { return ComPtr<IUnknown>(makeObject<Rs232ControlObject>()); }

Rs232Widget::Rs232Widget(QWidget *parent) : QWidget(parent) {
  auto *grid = new QGridLayout(this);
  // Takes the member pointers by reference and fills them in. They have no value before this, so
  // the four calls must come before any use of the boxes.
  auto make = [&](const char *name, QLabel *&label, QComboBox *&box, int row) {
    label = new QLabel(this);
    box = new QComboBox(this);
    box->setObjectName(QLatin1StringView(name));
    // With a buddy set, a mnemonic in the label text moves the focus to the box.
    label->setBuddy(box);
    grid->addWidget(label, row, 0);
    grid->addWidget(box, row, 1);
  };
  make("baudCombo", baudLabel_, baud_, 0);
  make("parityCombo", parityLabel_, parity_, 1);
  make("dataBitsCombo", bitsLabel_, bits_, 2);
  make("handshakeCombo", handshakeLabel_, handshake_, 3);
  // The number stored as item data is the setting; the text is only for display. The same holds
  // for the lists below, where None is code 1 and not 0.
  for (int b : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000})
    baud_->addItem(QString::number(b), b);
  parity_->addItem(QStringLiteral("None"), 1);
  parity_->addItem(QStringLiteral("Odd"), 2);
  parity_->addItem(QStringLiteral("Even"), 3);
  for (int b : {5, 6, 7, 8}) bits_->addItem(QString::number(b), b);
  handshake_->addItem(QStringLiteral("None"), 1);
  handshake_->addItem(QStringLiteral("XON/XOFF"), 2);
  handshake_->addItem(QStringLiteral("RTS/CTS"), 3);
  handshake_->addItem(QStringLiteral("DTR/DSR"), 4);
  setTexts(englishText(450), englishText(451), englishText(452), englishText(453));
  // The defaults must follow the filling of the lists: on an empty list, select would append 9600
  // itself and the list would then hold it twice.
  setBaudRate(9600);
  setParity(1);
  setDataBits(8);
  setHandshake(1);
}

// Finds an item by its data, not its text. For baud rate 110, findData gives -1, the item is
// appended after the eleven standard rates and index 11 becomes current. A second put of 110 finds
// that item, so no duplicate appears.
void Rs232Widget::select(QComboBox *box, int32_t value, const QString &textForNew) {
  int i = box->findData(value);
  if (i < 0) {
    box->addItem(textForNew, value);
    i = box->count() - 1;
  }
  box->setCurrentIndex(i);
}

void Rs232Widget::setBaudRate(int32_t v) { select(baud_, v, QString::number(v)); }
// A code without an item of its own is shown in brackets, so 7 appears as (7) and still reads back
// as 7.
void Rs232Widget::setParity(int32_t c) { select(parity_, c, QStringLiteral("(%1)").arg(c)); }
void Rs232Widget::setDataBits(int32_t v) { select(bits_, v, QString::number(v)); }
void Rs232Widget::setHandshake(int32_t c) { select(handshake_, c, QStringLiteral("(%1)").arg(c)); }
// If no item is selected, the data is an invalid QVariant and the result is 0.
int32_t Rs232Widget::baudRate() const { return baud_->currentData().toInt(); }
int32_t Rs232Widget::parity() const { return parity_->currentData().toInt(); }
int32_t Rs232Widget::dataBits() const { return bits_->currentData().toInt(); }
int32_t Rs232Widget::handshake() const { return handshake_->currentData().toInt(); }

void Rs232Widget::setTexts(const QString &baud, const QString &parity, const QString &size,
                           const QString &handshake) {
  baudLabel_->setText(baud);
  parityLabel_->setText(parity);
  bitsLabel_->setText(size);
  handshakeLabel_->setText(handshake);
}

void registerRs232ControlClass() {
  // Both the load-time initializer and explicit callers come through here; the flag lets the
  // registration run once, even with several threads.
  static std::once_flag once;
  std::call_once(once, [] {
    components::registerInProcessClass(kRs232ControlClsid, kRs232ControlProgId,
                                       [] { return createRs232Control(); });
  });
}

namespace {
// Runs when the library is loaded, so that a program that links it creates the control by ProgID.
const bool g_registered = (registerRs232ControlClass(), true);
}  // namespace

}  // namespace norvik::io
