/*
 * Puts a numeric entry widget behind an object whose members are called by name. The dispatch
 * table turns each get, put or method call into a call on the widget, converting and checking
 * arguments where the widget's own types are narrower. In the other direction, the widget's
 * signals are fired as named events to the advised sinks, and arguments changed by a sink are
 * copied back to the widget. Fonts and pictures are handed out as small objects of their own.
 * Access through box() raises a runtime error once the container has deleted the widget.
 */
#include "controls/numberbox/control/numberbox_object.h"
#include "controls/numberbox/log.h"
#include "platform/automation/errors.h"

#include <QFont>

namespace norvik::numberbox {

namespace {

// The box's font as an object: reads and writes go straight to the text box.
class FontObject : public Dispatchable<FontObject> {
 public:
  // Holds a guarded pointer because a caller may keep the font object longer than the box exists;
  // later calls then raise an error.
  explicit FontObject(QPointer<QvrNumberBox> box) : box_(std::move(box)) {}

  static const DispatchTable<FontObject> &dispatchTable() {
    // Nothing is cached: two font objects of the same box see each other's changes. Name has
    // dispid 0, which makes it the default member, so the font object used as a plain value gives
    // the family name.
    static const auto table =
        DispatchTable<FontObject>(QStringLiteral("StdFont"))
            .property(
                QStringLiteral("Name"), [](FontObject &f) { return f.font().family(); },
                [](FontObject &f, const QString &v) {
                  f.change([&](QFont &q) { q.setFamily(v); });
                },
                {.dispid = 0})
            .property(
                QStringLiteral("Size"), [](FontObject &f) { return f.font().pointSizeF(); },
                [](FontObject &f, double v) {
                  // Written as a negated range so that NaN, for which both comparisons are false,
                  // is rejected too. 2048 is accepted; 0 and 2048.5 are not.
                  if (!(v > 0 && v <= 2048))
                    throw ComError::runtime(rterr::kInvalidPropertyValue,
                                            QStringLiteral("Invalid property value"));
                  f.change([&](QFont &q) { q.setPointSizeF(v); });
                })
            .property(
                QStringLiteral("Bold"), [](FontObject &f) { return f.font().bold(); },
                [](FontObject &f, bool v) { f.change([&](QFont &q) { q.setBold(v); }); })
            .property(
                QStringLiteral("Italic"), [](FontObject &f) { return f.font().italic(); },
                [](FontObject &f, bool v) { f.change([&](QFont &q) { q.setItalic(v); }); })
            .property(
                QStringLiteral("Underline"), [](FontObject &f) { return f.font().underline(); },
                [](FontObject &f, bool v) { f.change([&](QFont &q) { q.setUnderline(v); }); })
            .property(
                QStringLiteral("Strikethrough"), [](FontObject &f) { return f.font().strikeOut(); },
                [](FontObject &f, bool v) { f.change([&](QFont &q) { q.setStrikeOut(v); }); });
    return table;
  }

 private:
  QvrNumberBox &box() const {
    if (!box_) throw ComError::runtime(rterr::kObjectNotSet);
    return *box_;
  }
  QFont font() const { return box().textBoxFont(); }
  // Reads the current font, edits the copy and writes it back, so changing one attribute leaves
  // the others as they are.
  template <class F>
  void change(F &&edit) {
    QFont f = font();
    edit(f);
    box().setTextBoxFont(f);
  }

  QPointer<QvrNumberBox> box_;
};

// A read-only picture: its size in pixels.
class PictureObject : public Dispatchable<PictureObject> {
 public:
  // Keeps its own pixmap value, so a picture already handed out does not change when the box gets
  // another icon.
  explicit PictureObject(QPixmap p) : pixmap_(std::move(p)) {}
  static const DispatchTable<PictureObject> &dispatchTable() {
    static const auto table = DispatchTable<PictureObject>(QStringLiteral("Picture"))
                                  .get(QStringLiteral("Width"),
                                       [](PictureObject &p) { return int32_t(p.pixmap_.width()); })
                                  .get(QStringLiteral("Height"), [](PictureObject &p) {
                                    return int32_t(p.pixmap_.height());
                                  });
    return table;
  }

 private:
  QPixmap pixmap_;
};

// Gives the same 32 bits for both forms of a colour. 0x80000008 as a Long is -2147483640 and goes
// through int32_t; as a Double it is 2147483656 and converts directly. Both return 0x80000008.
uint32_t oleColorArg(const Variant &v) {
  // Colours arrive as Long (0x80000008 is negative) or as a Double holding the unsigned value.
  const double d = v.toDouble();
  // The limits are the lowest signed and the highest unsigned 32-bit value. Fractions fail the
  // floor test, and so does NaN, which is unequal to itself. The check must come before the casts,
  // because converting an out-of-range double to an integer is undefined.
  if (d < -2147483648.0 || d > 4294967295.0 || d != std::floor(d))
    throw ComError::runtime(rterr::kOverflow);
  // A negative double must not be cast straight to an unsigned type, which is undefined; the step
  // through int32_t makes it a well-defined wrap.
  return d < 0 ? uint32_t(int32_t(d)) : uint32_t(d);
}

}  // namespace

// The handlers capture this and use events_, so they are connected in the body, when all members
// exist.
NumberBoxObject::NumberBoxObject() : box_(new QvrNumberBox) { connectEvents(); }

// Deletes the widget even when a container has given it a parent; Qt then takes it out of that
// parent. If the container deleted it first, the pointer is null and nothing happens. Doing this
// in the body means events_ still exists while the widget and its connections go away.
NumberBoxObject::~NumberBoxObject() { delete box_.data(); }

// The control's own interface id is answered with the IDispatch part, since its members are
// reached by name or dispid. Other ids go to the base class.
void *NumberBoxObject::queryInterface(const QUuid &iid) {
  if (iid == kNumberBoxInterfaceIid) return static_cast<IDispatch *>(this);
  return Dispatchable::queryInterface(iid);
}

QvrNumberBox &NumberBoxObject::box() const {
  if (!box_) throw ComError::runtime(rterr::kObjectNotSet);
  return *box_;
}

void NumberBoxObject::initNew() { box().initProperties(); }
void NumberBoxObject::load(const PropertyBag &bag) { box().readProperties(bag); }
void NumberBoxObject::save(PropertyBag &bag) { box().writeProperties(bag); }
void NumberBoxObject::setUserMode(bool userMode) { box().setUserMode(userMode); }

// The widget is sender and context of each connection, so the connections end with it. The lambdas
// hold a bare this, which is valid because the destructor deletes the widget before the object is
// gone.
void NumberBoxObject::connectEvents() {
  QvrNumberBox *b = box_;
  // Only the pointer to the name is captured, so callers must pass string literals, which live as
  // long as the program; a temporary buffer would dangle.
  auto plain = [this](const char *name) {
    return [this, name] { events_.fire(QString::fromLatin1(name)); };
  };
  QObject::connect(b, &QvrNumberBox::change, b, plain("Change"));
  QObject::connect(b, &QvrNumberBox::click, b, plain("Click"));
  QObject::connect(b, &QvrNumberBox::dblClick, b, plain("DblClick"));
  auto keys = [this](const char *name) {
    // The arguments are references into the emitter's variables, which needs a direct connection;
    // a queued one cannot carry them back.
    return [this, name](int16_t &keyCode, int16_t &shift) {
      Variant args[] = {Variant(keyCode), Variant(shift)};
      events_.fire(QString::fromLatin1(name), std::span<Variant>(args));
      // Reads the values back after the sinks have run. If a sink sets KeyCode to 0, args[0] holds
      // 0 and the widget sees 0 as its key code.
      keyCode = args[0].toInteger();
      shift = args[1].toInteger();
    };
  };
  QObject::connect(b, &QvrNumberBox::keyDown, b, keys("KeyDown"));
  QObject::connect(b, &QvrNumberBox::keyUp, b, keys("KeyUp"));
  // Same round trip as for the other key events, but with a single argument, the character code.
  QObject::connect(b, &QvrNumberBox::keyPress, b, [this](int16_t &keyAscii) {
    Variant args[] = {Variant(keyAscii)};
    events_.fire(u"KeyPress", std::span<Variant>(args));
    keyAscii = args[0].toInteger();
  });
  auto mouse = [this](const char *name) {
    // Button and shift travel as 16-bit integers and the position as single-precision values. The
    // order in the array is the order sinks see, and the indexes used for reading back must match
    // it.
    return [this, name](int16_t &button, int16_t &shift, float &x, float &y) {
      Variant args[] = {Variant(button), Variant(shift), Variant(x), Variant(y)};
      events_.fire(QString::fromLatin1(name), std::span<Variant>(args));
      button = args[0].toInteger();
      shift = args[1].toInteger();
      x = args[2].toSingle();
      y = args[3].toSingle();
    };
  };
  QObject::connect(b, &QvrNumberBox::mouseDown, b, mouse("MouseDown"));
  QObject::connect(b, &QvrNumberBox::mouseMove, b, mouse("MouseMove"));
  QObject::connect(b, &QvrNumberBox::mouseUp, b, mouse("MouseUp"));
}

const DispatchTable<NumberBoxObject> &NumberBoxObject::dispatchTable() {
  using O = NumberBoxObject;
  // Callers may bind by dispid instead of by name, so a number must stay with its member, and a
  // new member needs an unused one. The negative ids are the platform's standard ones, such as
  // -517 for Text and -512 for Font. The colour getters return a signed Long, so 0x80000008 reads
  // as -2147483640, a form that oleColorArg accepts again on a put.
  static const auto table =
      DispatchTable<O>(QStringLiteral("QvrNumberBox"))
          .property(
              QStringLiteral("Format"), [](O &o) { return o.box().format(); },
              [](O &o, const QString &v) { o.box().setFormat(v); }, {.dispid = 0x6803000F})
          .property(
              QStringLiteral("BuddyValue"), [](O &o) { return Variant(o.box().buddyValue()); },
              [](O &o, const Variant &v) { o.box().setBuddyValue(v.toDouble()); },
              {.dispid = 0x6803000E})
          .property(
              QStringLiteral("ForeColor"), [](O &o) { return int32_t(o.box().foreColor()); },
              [](O &o, const Variant &v) { o.box().setForeColor(oleColorArg(v)); },
              {.dispid = 0x6803000D})
          .get(QStringLiteral("hWnd"), [](O &o) { return o.box().hWnd(); }, {.dispid = 0x6803000C})
          .property(
              QStringLiteral("Locked"), [](O &o) { return o.box().locked(); },
              [](O &o, bool v) { o.box().setLocked(v); }, {.dispid = 0x6803000B})
          .property(
              QStringLiteral("MaxLength"), [](O &o) { return o.box().maxLength(); },
              [](O &o, int32_t v) { o.box().setMaxLength(v); }, {.dispid = 0x6803000A})
          .get(QStringLiteral("MouseIcon"),
               [](O &o) -> Variant {
                 const QPixmap p = o.box().mouseIcon();
                 // Without an icon the caller gets Nothing, which it can test for, rather than a
                 // picture of size 0 by 0.
                 if (p.isNull()) return Variant::nothing();
                 return Variant(makeObject<PictureObject>(p));
               },
               {.dispid = 0x68030009})
          .putRef(QStringLiteral("MouseIcon"),
                  [](O &o, const Variant &v) {
                    if (!v.isNothing())
                      throw ComError::runtime(rterr::kInvalidPropertyValue,
                                              QStringLiteral("Invalid property value"));
                    o.box().setMouseIcon(QPixmap());
                  })
          .property(
              QStringLiteral("MousePointer"), [](O &o) { return o.box().mousePointer(); },
              [](O &o, int16_t v) { o.box().setMousePointer(v); }, {.dispid = 0x68030008})
          .property(
              QStringLiteral("PasswordChar"), [](O &o) { return o.box().passwordChar(); },
              [](O &o, const QString &v) { o.box().setPasswordChar(v); }, {.dispid = 0x68030007})
          .property(
              QStringLiteral("Text"), [](O &o) { return o.box().text(); },
              [](O &o, const Variant &v) {
                // A put that fails (a value with no text form) is ignored.
                try {
                  // Conversion and put share one try, so a ComError from setText is logged and
                  // swallowed just like one from toString.
                  o.box().setText(v.toString());
                } catch (const ComError &) {
                  logFailure();
                }
              },
              {.dispid = -517})
          .property(
              QStringLiteral("Appearance"), [](O &o) { return o.box().appearance(); },
              [](O &o, int16_t v) { o.box().setAppearance(v); }, {.dispid = -520})
          .property(
              QStringLiteral("BorderStyle"), [](O &o) { return o.box().borderStyle(); },
              [](O &o, int16_t v) { o.box().setBorderStyle(v); }, {.dispid = 0x68030006})
          .property(
              QStringLiteral("Enabled"), [](O &o) { return o.box().isTextBoxEnabled(); },
              [](O &o, bool v) { o.box().setTextBoxEnabled(v); }, {.dispid = -514})
          .get(QStringLiteral("Font"), [](O &o) { return Variant(makeObject<FontObject>(o.box_)); },
               {.dispid = -512})
          .putRef(QStringLiteral("Font"),
                  [](O &o, const Variant &v) {
                    const ComPtr<IDispatch> f = v.toObject();
                    // Set Font = Nothing is refused here, before any member is read from the
                    // source.
                    if (!f)
                      throw ComError::runtime(rterr::kInvalidPropertyValue,
                                              QStringLiteral("Invalid property value"));
                    // Starts from the box's current font, so attributes outside the six copied
                    // ones survive. The source can be any object with these member names,
                    // including a font object of this same box.
                    QFont font = o.box().textBoxFont();
                    font.setFamily(get(f, u"Name").toString());
                    font.setPointSizeF(get(f, u"Size").toDouble());
                    font.setBold(get(f, u"Bold").toBool());
                    font.setItalic(get(f, u"Italic").toBool());
                    font.setUnderline(get(f, u"Underline").toBool());
                    font.setStrikeOut(get(f, u"Strikethrough").toBool());
                    // The font is set only after all six reads have succeeded, so a source that
                    // lacks a member raises its error and leaves the box unchanged.
                    o.box().setTextBoxFont(font);
                  })
          .property(
              QStringLiteral("RightToLeft"), [](O &o) { return o.box().rightToLeft(); },
              [](O &o, bool v) { o.box().setRightToLeft(v); }, {.dispid = -611})
          .property(
              QStringLiteral("BuddyNumSteps"), [](O &o) { return o.box().buddyNumSteps(); },
              [](O &o, int32_t v) { o.box().setBuddyNumSteps(v); }, {.dispid = 0x68030005})
          .property(
              QStringLiteral("BuddyStart"), [](O &o) { return o.box().buddyStart(); },
              [](O &o, double v) { o.box().setBuddyStart(v); }, {.dispid = 0x68030004})
          .property(
              QStringLiteral("BuddyRange"), [](O &o) { return o.box().buddyRange(); },
              [](O &o, double v) { o.box().setBuddyRange(v); }, {.dispid = 0x68030003})
          .property(
              QStringLiteral("Value"), [](O &o) { return o.box().value(); },
              [](O &o, double v) { o.box().setValue(v); }, {.dispid = 0x68030002})
          .method(QStringLiteral("validateNumber"), [](O &o) { return o.box().validateNumber(); },
                  {.dispid = 0x60030018})
          .method(QStringLiteral("Refresh"),
                  [](O &o) {
                    o.box().refresh();
                    // Refresh has no result, so callers receive a default Variant.
                    return Variant();
                  },
                  {.dispid = 0x60030019})
          .property(
              QStringLiteral("Alignment"), [](O &o) { return o.box().alignment(); },
              [](O &o, int16_t v) { o.box().setAlignment(v); }, {.dispid = 0x68030001})
          .property(
              QStringLiteral("BackColor"), [](O &o) { return int32_t(o.box().backColor()); },
              [](O &o, const Variant &v) { o.box().setBackColor(oleColorArg(v)); },
              {.dispid = 0x68030000});
  return table;
}

// The returned object already has its widget and its event connections; initNew or load is left to
// the container.
ComPtr<IUnknown> createNumberBox() { return makeObject<NumberBoxObject>(); }

}  // namespace norvik::numberbox
