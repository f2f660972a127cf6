/*
 * Implements a numeric text box and the up-down control that steps it. Input reaches the inner
 * line edit through an event filter, which raises the key and mouse signals first and may replace
 * a typed character. Numbers pass through the parse and format helpers, which turn overflow into a
 * ComError. Property setters check, store, apply to the line edit and then notify, while loading
 * mutes that notification. Stepping keeps an index and a last value in agreement with the text:
 * the up-down control reads the box's value first, which synchronises both, and then writes the
 * neighbouring one.
 */
#include "controls/numberbox/control/qvrnumberbox.h"
#include "controls/numberbox/log.h"
#include "platform/automation/errors.h"

#include "controls/numberbox/conversion/numberconv.h"
#include "platform/automation/error.h"
#include "platform/runtime/runtime.h"

#include <QApplication>
#include <QBitmap>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace norvik::numberbox {

const char *const QvrNumberBox::kDefaultFormat = "General Number";

namespace {

[[noreturn]] void invalidPropertyValue() {
  throw ComError::runtime(rterr::kInvalidPropertyValue, QStringLiteral("Invalid property value"));
}

[[noreturn]] void overflow() { throw ComError::runtime(rterr::kOverflow); }

// The text parsed, raising error 6 for an overflow.
Parsed parseOrRaise(const QString &text) {
  Parsed p = parseNumber(text);
  if (p.status == ParseStatus::Overflow) overflow();
  return p;
}

// System colours of OLE colours 0x80000000 + index, as palette roles.
std::optional<QColor> systemColor(uint32_t index) {
  const QPalette pal = QApplication::palette();
  switch (index) {
    case 0:
      return pal.color(QPalette::Button);  // scroll bars
    case 1:
      return pal.color(QPalette::Dark);  // desktop
    case 2:
      return pal.color(QPalette::Highlight);  // active title bar
    case 3:
      return pal.color(QPalette::Mid);  // inactive title bar
    case 4:
      return pal.color(QPalette::Window);  // menu bar
    case 5:
      return pal.color(QPalette::Base);  // window background
    case 6:
      return pal.color(QPalette::Shadow);  // window frame
    case 7:
      return pal.color(QPalette::WindowText);  // menu text
    case 8:
      return pal.color(QPalette::Text);  // window text
    case 9:
      return pal.color(QPalette::HighlightedText);  // active title bar text
    case 10:
      return pal.color(QPalette::Mid);  // active border
    case 11:
      return pal.color(QPalette::Midlight);  // inactive border
    case 12:
      return pal.color(QPalette::Dark);  // application workspace
    case 13:
      return pal.color(QPalette::Highlight);
    case 14:
      return pal.color(QPalette::HighlightedText);
    case 15:
      return pal.color(QPalette::Button);  // button face
    case 16:
      return pal.color(QPalette::Dark);  // button shadow
    case 17:
      return pal.color(QPalette::Disabled, QPalette::Text);  // grey text
    case 18:
      return pal.color(QPalette::ButtonText);
    case 19:
      return pal.color(QPalette::Inactive, QPalette::WindowText);
    case 20:
      return pal.color(QPalette::Light);  // button highlight
    case 21:
      return pal.color(QPalette::Shadow);  // 3D dark shadow
    case 22:
      return pal.color(QPalette::Midlight);  // 3D light
    case 23:
      return pal.color(QPalette::ToolTipText);
    case 24:
      return pal.color(QPalette::ToolTipBase);
    default:
      return std::nullopt;
  }
}

// The top byte selects the kind of colour: 0x80 means a system colour index, 0 means plain
// blue-green-red with red in the lowest byte, and anything else is refused. So 0x000000FF is pure
// red, and 0x80000005 is system colour 5, the palette's Base.
std::optional<QColor> oleColor(uint32_t c) {
  if ((c & 0xFF000000u) == 0x80000000u) return systemColor(c & 0x00FFFFFFu);
  if ((c & 0xFF000000u) != 0) return std::nullopt;
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Virtual-key codes of the keyboard events, as containers expect them.
int16_t keyCodeOf(const QKeyEvent *e) {
  const int k = e->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return int16_t(k);  // 65..90
  if (k >= Qt::Key_0 && k <= Qt::Key_9) {
    // Keypad digits have codes of their own: keypad 5 gives 96 + 5 = 101, while 5 in the main row
    // gives 53.
    if (e->modifiers() & Qt::KeypadModifier) return int16_t(96 + (k - Qt::Key_0));
    return int16_t(k);  // 48..57
  }
  // F1 to F24 are consecutive in both numberings, so F5 gives 112 + 4 = 116.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return int16_t(112 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Clear:
      return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_CapsLock:
      return 20;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Print:
      return 44;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_NumLock:
      return 144;
    case Qt::Key_ScrollLock:
      return 145;
    case Qt::Key_Asterisk:
      return 106;
    case Qt::Key_Plus:
      return (e->modifiers() & Qt::KeypadModifier) ? 107 : 187;
    case Qt::Key_Minus:
      return (e->modifiers() & Qt::KeypadModifier) ? 109 : 189;
    case Qt::Key_Period:
      return (e->modifiers() & Qt::KeypadModifier) ? 110 : 190;
    case Qt::Key_Slash:
      return (e->modifiers() & Qt::KeypadModifier) ? 111 : 191;
    case Qt::Key_Comma:
      return 188;
    case Qt::Key_Semicolon:
      return 186;
    case Qt::Key_Equal:
      return 187;
    default:
      // Masking to 15 bits keeps the code of a key not listed above from turning negative in an
      // int16_t.
      return int16_t(k & 0x7FFF);
  }
}

// Packs the modifiers into bits: Shift 1, Control 2, Alt 4, so Shift with Control gives 3.
int16_t shiftOf(Qt::KeyboardModifiers m) {
  int16_t s = 0;
  if (m & Qt::ShiftModifier) s |= 1;
  if (m & Qt::ControlModifier) s |= 2;
  if (m & Qt::AltModifier) s |= 4;
  return s;
}

// Packs the buttons into bits: left 1, right 2, middle 4. Mouse moves pass all held buttons, so
// left and middle together give 5.
int16_t buttonsOf(Qt::MouseButtons b) {
  int16_t r = 0;
  if (b & Qt::LeftButton) r |= 1;
  if (b & Qt::RightButton) r |= 2;
  if (b & Qt::MiddleButton) r |= 4;
  return r;
}

}  // namespace

// Shows the chosen password character.
class QvrNumberBox::PasswordStyle : public QProxyStyle {
 public:
  QChar character;
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *ret) const override {
    // The line edit asks its style which character to paint in password mode. With no character
    // set, the base style's own answer is used.
    if (hint == SH_LineEdit_PasswordCharacter && !character.isNull()) return character.unicode();
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

// MaxLength limits what the user types; the box's own texts (formatted numbers, Text puts) are not
// cut, so a formatted number never reads back as a different one.
class QvrNumberBox::LengthValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // 0 means no limit. setMaxLength() writes this field directly.
  int limit = 0;
  State validate(QString &input, int &) const override {
    return (limit > 0 && input.size() > limit) ? Invalid : Acceptable;
  }
};

QvrNumberBox::QvrNumberBox(QWidget *parent) : QFrame(parent) {
  initPrefixTable();
  setObjectName(QStringLiteral("QvrNumberBox"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("NumberBox"));
  // QLineEdit cuts text at 32767 characters by default, even text set by code. Lifting that bound
  // leaves the validator as the sole length limit.
  edit_->setMaxLength(std::numeric_limits<int>::max());
  validator_ = new LengthValidator(this);
  edit_->setValidator(validator_);
  setFocusProxy(edit_);
  // Routes the text box's events through eventFilter(), the source of the key and mouse signals.
  edit_->installEventFilter(this);
  // textChanged fires for typing and for setText() alike, so stepping, formatting and loading also
  // raise change() when they alter the text.
  connect(edit_, &QLineEdit::textChanged, this, [this] { emit change(); });
  // Both calls act on edit_ and read the members' initial values, so they must follow the creation
  // of the text box.
  applyFrame();
  applyColors();
}

// QWidget::setStyle() does not take ownership, so the style is deleted here. The text box is a
// child and outlives this body, so it must let go of the style first or it would keep a dangling
// pointer.
QvrNumberBox::~QvrNumberBox() {
  if (passwordStyle_) {
    edit_->setStyle(nullptr);
    delete passwordStyle_;
  }
}

// --- own members -------------------------------------------------------------------------------

void QvrNumberBox::initProperties() {
  buddyNumSteps_ = 0;
  buddyStart_ = 0;
  buddyRange_ = 0;
  buddyValue_ = 0;
  buddyIndex_ = 0;
  buddyStep_ = 0;
}

// Stores the format without touching the text, which keeps its present notation until refresh(), a
// new value or a step formats it again.
void QvrNumberBox::setFormat(const QString &format) {
  format_ = format;
  notify(QStringLiteral("Format"));
}

double QvrNumberBox::value() const {
  const Parsed p = parseOrRaise(edit_->text());
  return p.ok() ? p.value : 0.0;
}

// Formatting comes first, so a value that cannot be shown raises the error with the old text
// intact. Digits that the format drops are lost, because value() has just the text to read.
void QvrNumberBox::setValue(double value) {
  setTextDirect(formatOrRaise(value));
  notify(QStringLiteral("Value"));
}

bool QvrNumberBox::validateNumber() const { return parseOrRaise(edit_->text()).ok(); }

// Goes through setValue(), so a successful refresh also notifies "Value". Text that is no number
// is left alone, while one that overflows raises the error.
void QvrNumberBox::refresh() {
  const Parsed p = parseOrRaise(edit_->text());
  if (p.ok()) setValue(p.value);
}

// Any count is accepted here. With 0 or a negative one, spinSettingsInvalid() holds and
// setBuddyValue() ignores steps in user mode.
void QvrNumberBox::setBuddyNumSteps(int32_t steps) {
  buddyNumSteps_ = steps;
  computeStep();
  notify(QStringLiteral("BuddyNumSteps"));
}

void QvrNumberBox::setBuddyStart(double start) {
  if (!std::isfinite(start)) overflow();
  buddyStart_ = start;
  // The start value is shown at once if the spin settings are already usable. Otherwise the text
  // stays as it is, for example while the range is still 0.
  if (!spinSettingsInvalid()) {
    computeStep();
    setTextDirect(formatOrRaise(buddyStart_));
  }
  notify(QStringLiteral("BuddyStart"));
}

void QvrNumberBox::setBuddyRange(double range) {
  if (!std::isfinite(range)) overflow();
  buddyRange_ = range;
  computeStep();
  notify(QStringLiteral("BuddyRange"));
}

// Not a plain getter: it first moves the step to the number in the text, so it changes state and
// raises the overflow error when the text holds too large a number.
int32_t QvrNumberBox::buddyValue() {
  syncIndexWithValue();
  return buddyValue_;
}

void QvrNumberBox::setBuddyValue(double v) {
  // In design mode the value is just recorded as a 32-bit integer, with neither text nor step
  // index changed. One that does not fit raises the overflow error.
  if (!userMode_) {
    const auto n = rt::toLong(v);
    if (!n) overflow();
    buddyValue_ = *n;
    return;
  }
  if (!(v <= buddyNumSteps_ && v >= 0)) return;  // also refuses NaN
  if (spinSettingsInvalid()) return;
  // An unchanged value has no direction, so the index stays. This is the case an up-down control
  // produces when pushed against an end: the end value is written again, but not over a number
  // outside the range.
  if (v == buddyValue_) {
    if (valueInRange()) {
      if (buddyIndex_ == buddyNumSteps_)
        setTextDirect(formatOrRaise(buddyStart_ + buddyRange_));
      else if (buddyIndex_ == 0)
        setTextDirect(formatOrRaise(buddyStart_));
    }
    return;
  }
  // Just the direction of v counts, not its distance. With start 10, range 20 and 4 steps the step
  // size is 5, so from index 2 any larger v leads to index 3 and the value 3 * 5 + 10 = 25.
  int32_t index = buddyIndex_ + (v < buddyValue_ ? -1 : 1);
  // std::clamp needs its lower bound not above its upper one. The check of spinSettingsInvalid()
  // above guarantees a positive step count.
  index = std::clamp(index, 0, buddyNumSteps_);
  double value = index * buddyStep_ + buddyStart_;
  // The last step is computed from the range itself, since multiplying the divided step size back
  // up can miss the end by a rounding error.
  if (index == buddyNumSteps_) value = buddyStart_ + buddyRange_;
  if (buddyRange_ >= 0 ? value < buddyStart_ : value > buddyStart_) value = buddyStart_;
  // v lies in 0..BuddyNumSteps, so the conversion cannot fail.
  const int32_t newValue = rt::toLong(v).value_or(buddyValue_);
  const QString text =
      formatOrRaise(value);  // before any state changes: an error leaves the box as it was
  // Both fields are set before the text, because changing the text emits change() and a slot may
  // read the box at that moment.
  buddyIndex_ = index;
  buddyValue_ = newValue;
  setTextDirect(text);
}

// Must run after each change of the range or the step count. No steps gives a size of 0, which
// syncIndexWithValue() takes as a sign to do nothing; a range of 10 in 4 steps gives 2.5.
void QvrNumberBox::computeStep() {
  buddyStep_ = buddyNumSteps_ != 0 ? buddyRange_ / double(buddyNumSteps_) : 0.0;
}

// Usable settings need a range other than 0, a positive step count and a last value within 0 to
// that count. A negative range is valid and makes the steps count downwards.
bool QvrNumberBox::spinSettingsInvalid() const {
  return !(buddyRange_ != 0 && buddyValue_ >= 0 && buddyValue_ <= buddyNumSteps_ &&
           buddyNumSteps_ > 0);
}

// The bounds swap for a negative range: start 5 with range -10 accepts -5 to 5. Text that is no
// number counts as outside, and an overflowing one raises the error.
bool QvrNumberBox::valueInRange() const {
  const Parsed p = parseOrRaise(edit_->text());
  if (!p.ok()) return false;
  const double end = buddyStart_ + buddyRange_;
  if (buddyRange_ >= 0) return buddyStart_ <= p.value && p.value <= end;
  return end <= p.value && p.value <= buddyStart_;
}

void QvrNumberBox::syncIndexWithValue() {
  const Parsed p = parseOrRaise(edit_->text());
  // Without a number or a step size there is nothing to derive, so index and last value stay as
  // they were.
  if (!p.ok() || buddyStep_ == 0) return;
  const double v = p.value;
  const double end = buddyStart_ + buddyRange_;
  // A number outside the range goes to the nearer end without the division, whose quotient would
  // not fit a 32-bit step for numbers far outside.
  const bool beyondEnd = buddyRange_ >= 0 ? v > end : v < end;
  const bool beforeStart = buddyRange_ >= 0 ? v < buddyStart_ : v > buddyStart_;
  if (beforeStart) {
    buddyIndex_ = 0;
  } else if (beyondEnd) {
    buddyIndex_ = buddyNumSteps_;
  } else {
    // Absolute values make this work for falling ranges too. With start 10, range -10 and 5 steps
    // the step size is -2, so the number 4 gives 6 / 2 = 3.
    const auto index = rt::toLong(std::fabs(v - buddyStart_) / std::fabs(buddyStep_));
    if (!index) overflow();
    buddyIndex_ = *index;
  }
  // Index and last value leave here equal, so writing the neighbouring value next moves exactly
  // one step from the number in the text.
  buddyValue_ = buddyIndex_;
}

// Turns a value the formatter cannot show into error 6. Callers rely on this happening before they
// replace the text.
QString QvrNumberBox::formatOrRaise(double value) const {
  auto text = formatNumber(value, format_);
  if (!text) overflow();
  return *text;
}

void QvrNumberBox::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  edit_->setGeometry(contentsRect());  // the text box always fills the control
}

QSize QvrNumberBox::sizeHint() const {
  const QMargins m = contentsMargins();
  return edit_->sizeHint().grownBy(m);
}

// Sets the text without notifying a property change. Stepping and loading use it, and setText()
// and setValue() add their own notification.
void QvrNumberBox::setTextDirect(const QString &text) { edit_->setText(text); }

void QvrNumberBox::notify(const QString &name) {
  if (!loading_) emit propertyChanged(name);
}

// --- persistence -------------------------------------------------------------------------------

namespace {

// Fetches a stored value as T. The result is empty when the key is absent, the value does not
// convert, or the number does not fit T, and the caller then decides on the fallback.
template <class T>
std::optional<T> bagValue(const PropertyBag &bag, const char *key) {
  const QVariant v = bag.read(QString::fromLatin1(key));
  if (!v.isValid() || !v.canConvert<T>()) return std::nullopt;
  if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QFont> ||
                std::is_same_v<T, QPixmap>) {
    return v.value<T>();
  } else {
    // Numbers from a stored form must fit the property's type.
    bool ok = false;
    if constexpr (std::is_same_v<T, bool>) {
      return v.toBool();
    } else if constexpr (std::is_same_v<T, double>) {
      const double d = v.toDouble(&ok);
      // Refuses infinities and NaN, because readProperties() puts the start and range straight
      // into their fields, past the finite checks of their setters.
      if (!ok || !std::isfinite(d)) return std::nullopt;
      return d;
    } else {
      const qlonglong n = v.toLongLong(&ok);
      if (!ok) {
        // 32-bit colours are often stored unsigned.
        const qulonglong u = v.toULongLong(&ok);
        if (!ok || u > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        return T(u);
      }
      if constexpr (std::is_same_v<T, uint32_t>) {
        // Colours are saved as signed 32-bit numbers, so negative ones are normal here:
        // -2147483640 becomes 0x80000008 again. Both the signed and the unsigned spelling are
        // accepted.
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<uint32_t>::max())
          return std::nullopt;
        return uint32_t(n);
      } else {
        // Refuses rather than wraps: 40000 for a 16-bit property yields no value, so its setter is
        // not called.
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
          return std::nullopt;
        return T(n);
      }
    }
  }
}

// Applies a stored value through its setter; a value the property does not take keeps the default,
// so that one bad entry does not make the whole form unloadable.
template <class T, class F>
void load(const PropertyBag &bag, const char *key, F &&setter) {
  if (const auto v = bagValue<T>(bag, key)) {
    try {
      setter(*v);
    } catch (const ComError &) {
      logFailure();
    }
  }
}

}  // namespace

void QvrNumberBox::readProperties(const PropertyBag &bag) {
  // Loading is not a change the container must save again; the text box's Change still comes.
  loading_ = true;
  // Clears the loading flag on every way out, including an exception; otherwise the box would stay
  // silent about later property changes.
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{loading_};
  load<uint32_t>(bag, "ForeColor", [this](uint32_t c) { setForeColor(c); });
  load<uint32_t>(bag, "BackColor", [this](uint32_t c) { setBackColor(c); });
  load<bool>(bag, "Locked", [this](bool b) { setLocked(b); });
  load<int32_t>(bag, "MaxLength", [this](int32_t n) { setMaxLength(n); });
  load<QPixmap>(bag, "MouseIcon", [this](const QPixmap &p) { setMouseIcon(p); });
  load<int16_t>(bag, "MousePointer", [this](int16_t n) { setMousePointer(n); });
  load<QString>(bag, "PasswordChar", [this](const QString &s) { setPasswordChar(s); });
  // The text must be in place before the synchronising and formatting below, which read it. A
  // missing entry gives an empty box.
  setTextDirect(bagValue<QString>(bag, "Text").value_or(QString()));
  load<int16_t>(bag, "Appearance", [this](int16_t n) { setAppearance(n); });
  load<int16_t>(bag, "BorderStyle", [this](int16_t n) { setBorderStyle(n); });
  load<bool>(bag, "Enabled", [this](bool b) { setTextBoxEnabled(b); });
  load<QFont>(bag, "Font", [this](const QFont &f) { setTextBoxFont(f); });
  load<bool>(bag, "RightToLeft", [this](bool b) { setRightToLeft(b); });

  // The spin settings go straight into their fields. setBuddyStart() could replace the text just
  // loaded with the start value.
  buddyNumSteps_ = bagValue<int32_t>(bag, "BuddyNumSteps").value_or(0);
  buddyStart_ = bagValue<double>(bag, "BuddyStart").value_or(0.0);
  buddyRange_ = bagValue<double>(bag, "BuddyRange").value_or(0.0);
  format_ = bagValue<QString>(bag, "Format").value_or(QString::fromLatin1(kDefaultFormat));
  buddyValue_ = bagValue<int32_t>(bag, "BuddyValue").value_or(0);
  // The upper bound is applied first so that the lower one wins: with a stored step count of -3
  // the value becomes -3 and then 0.
  if (buddyValue_ > buddyNumSteps_) buddyValue_ = buddyNumSteps_;
  if (buddyValue_ < 0) buddyValue_ = 0;
  buddyIndex_ = buddyValue_;
  // Has to come before the synchronising below, which divides by the step size.
  computeStep();
  try {
    // A number in the text overrides the stored step, and refresh() then shows it in the loaded
    // format. If the text overflows, the index and value taken from the bag remain.
    syncIndexWithValue();
    refresh();
  } catch (const ComError &) {
    // A stored text beyond the Double range stays as it is rather than failing the load.
  }
  load<int16_t>(bag, "Alignment", [this](int16_t n) { setAlignment(n); });
  load<uint32_t>(bag, "BackColor", [this](uint32_t c) { setBackColor(c); });
}

void QvrNumberBox::writeProperties(PropertyBag &bag) const {
  // Writes an entry when its value differs from the default. The defaults tested below must match
  // those that loading assumes for a missing key, or a saved form would come back different.
  auto put = [&bag](const char *key, const QVariant &v, bool isDefault) {
    if (!isDefault) bag.write(QString::fromLatin1(key), v);
  };
  // The cast stores the colour as a signed 32-bit number; bagValue() turns a negative one back
  // into the same bits.
  put("ForeColor", QVariant::fromValue(int32_t(foreColor_)), foreColor_ == kDefaultForeColor);
  put("BackColor", QVariant::fromValue(int32_t(backColor_)), backColor_ == kDefaultBackColor);
  put("Locked", locked(), !locked());
  put("MaxLength", QVariant::fromValue(maxLength_), maxLength_ == 0);
  put("MouseIcon", mouseIcon_, mouseIcon_.isNull());
  put("MousePointer", QVariant::fromValue(mousePointer_), mousePointer_ == 0);
  put("PasswordChar", passwordChar_, passwordChar_.isEmpty());
  put("Text", text(), text().isEmpty());
  put("Appearance", QVariant::fromValue(appearance_), appearance_ == ThreeD);
  put("BorderStyle", QVariant::fromValue(borderStyle_), borderStyle_ == FixedSingle);
  // The default is true, so the value itself serves as the test and an entry appears just for a
  // disabled text box.
  put("Enabled", isTextBoxEnabled(), isTextBoxEnabled());
  // The default is the control's own font, so a text box font equal to it is not stored.
  put("Font", textBoxFont(), textBoxFont() == font());
  put("RightToLeft", rightToLeft(), !rightToLeft());
  put("BuddyNumSteps", QVariant::fromValue(buddyNumSteps_), buddyNumSteps_ == 0);
  put("BuddyStart", buddyStart_, buddyStart_ == 0);
  put("BuddyRange", buddyRange_, buddyRange_ == 0);
  // The last value is saved as it stands. This method is const and does not synchronise it with
  // the text first.
  put("BuddyValue", QVariant::fromValue(buddyValue_), buddyValue_ == 0);
  put("Format", format_, format_ == QLatin1String(kDefaultFormat));
  put("Alignment", QVariant::fromValue(alignment_), alignment_ == 0);
  put("BackColor", QVariant::fromValue(int32_t(backColor_)), backColor_ == kDefaultBackColor);
}

// --- passed-through properties -----------------------------------------------------------------

void QvrNumberBox::setForeColor(uint32_t c) {
  // Checked before storing, because applyColors() dereferences the converted colour without
  // testing it.
  if (!oleColor(c)) invalidPropertyValue();
  foreColor_ = c;
  applyColors();
  notify(QStringLiteral("ForeColor"));
}

void QvrNumberBox::setBackColor(uint32_t c) {
  if (!oleColor(c)) invalidPropertyValue();
  backColor_ = c;
  applyColors();
  notify(QStringLiteral("BackColor"));
}

// Relies on both stored colours being convertible, which the setters check and the defaults,
// system colours 8 and 5, satisfy.
void QvrNumberBox::applyColors() {
  QPalette pal = edit_->palette();
  pal.setColor(QPalette::Text, *oleColor(foreColor_));
  pal.setColor(QPalette::Base, *oleColor(backColor_));
  edit_->setPalette(pal);
}

bool QvrNumberBox::locked() const { return edit_->isReadOnly(); }

void QvrNumberBox::setLocked(bool locked) {
  edit_->setReadOnly(locked);
  notify(QStringLiteral("Locked"));
}

void QvrNumberBox::setMaxLength(int32_t length) {
  if (length < 0) invalidPropertyValue();
  maxLength_ = length;
  // The limit governs typing from now on. Text already in the box is not shortened, even when it
  // is longer.
  validator_->limit = length;
  notify(QStringLiteral("MaxLength"));
}

void QvrNumberBox::setMouseIcon(const QPixmap &icon) {
  mouseIcon_ = icon;
  applyCursor();
  notify(QStringLiteral("MouseIcon"));
}

void QvrNumberBox::setMousePointer(int16_t pointer) {
  // The range check also protects the table lookup in applyCursor(), which has entries for 0 to
  // 15.
  if (!((pointer >= 0 && pointer <= 15) || pointer == 99)) invalidPropertyValue();
  mousePointer_ = pointer;
  applyCursor();
  notify(QStringLiteral("MousePointer"));
}

// Called after a change of either the pointer or the icon, since 99 combines both. With 99 and no
// icon, and with 0, the text box gets its default cursor back; 11, for example, picks the wait
// cursor from the table.
void QvrNumberBox::applyCursor() {
  static const Qt::CursorShape shapes[] = {
      Qt::IBeamCursor,     Qt::ArrowCursor,   Qt::CrossCursor,     Qt::IBeamCursor,
      Qt::SizeAllCursor,   Qt::SizeAllCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
      Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::UpArrowCursor,   Qt::WaitCursor,
      Qt::ForbiddenCursor, Qt::BusyCursor,    Qt::WhatsThisCursor, Qt::SizeAllCursor};
  if (mousePointer_ == 99) {
    if (mouseIcon_.isNull())
      edit_->unsetCursor();
    else
      edit_->setCursor(QCursor(mouseIcon_));
  } else if (mousePointer_ == 0) {
    edit_->unsetCursor();
  } else {
    edit_->setCursor(shapes[mousePointer_]);
  }
}

void QvrNumberBox::setPasswordChar(const QString &c) {
  if (c.size() > 1) invalidPropertyValue();
  passwordChar_ = c;
  if (c.isEmpty()) {
    edit_->setEchoMode(QLineEdit::Normal);
  } else {
    // The style is created on first use and kept when the character is cleared later, where
    // switching the echo mode is enough. The destructor frees it.
    if (!passwordStyle_) {
      passwordStyle_ = new PasswordStyle;
      edit_->setStyle(passwordStyle_);
    }
    passwordStyle_->character = c[0];
    edit_->setEchoMode(QLineEdit::Password);
    edit_->update();
  }
  notify(QStringLiteral("PasswordChar"));
}

QString QvrNumberBox::text() const { return edit_->text(); }

void QvrNumberBox::setText(const QString &text) {
  setTextDirect(text);
  notify(QStringLiteral("Text"));
}

void QvrNumberBox::setAppearance(int16_t appearance) {
  if (appearance != Flat && appearance != ThreeD) invalidPropertyValue();
  appearance_ = appearance;
  applyFrame();
  notify(QStringLiteral("Appearance"));
}

void QvrNumberBox::setBorderStyle(int16_t style) {
  if (style != NoBorder && style != FixedSingle) invalidPropertyValue();
  borderStyle_ = style;
  applyFrame();
  notify(QStringLiteral("BorderStyle"));
}

void QvrNumberBox::applyFrame() {
  // 3D: the text box's own sunken frame; flat: a single line around it; none: no frame at all.
  const bool threeD = borderStyle_ == FixedSingle && appearance_ == ThreeD;
  const bool flat = borderStyle_ == FixedSingle && appearance_ == Flat;
  edit_->setFrame(threeD);
  setFrameStyle(flat ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
  setLineWidth(1);
  // Changing the frame alters the contents rectangle without a resize event, so the text box has
  // to be fitted again here.
  edit_->setGeometry(contentsRect());
}

bool QvrNumberBox::isTextBoxEnabled() const { return edit_->isEnabled(); }

void QvrNumberBox::setTextBoxEnabled(bool enabled) {
  edit_->setEnabled(enabled);
  notify(QStringLiteral("Enabled"));
}

QFont QvrNumberBox::textBoxFont() const { return edit_->font(); }

void QvrNumberBox::setTextBoxFont(const QFont &f) {
  edit_->setFont(f);
  notify(QStringLiteral("Font"));
}

bool QvrNumberBox::rightToLeft() const { return edit_->layoutDirection() == Qt::RightToLeft; }

void QvrNumberBox::setRightToLeft(bool rtl) {
  edit_->setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  notify(QStringLiteral("RightToLeft"));
}

void QvrNumberBox::setAlignment(int16_t alignment) {
  static const Qt::Alignment flags[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
  // The check must come before the lookup, as the table has just three entries.
  if (alignment < 0 || alignment > 2) invalidPropertyValue();
  alignment_ = alignment;
  edit_->setAlignment(flags[alignment] | Qt::AlignVCenter);
  notify(QStringLiteral("Alignment"));
}

// winId() creates a native window for the text box if it has none yet, so asking for the handle
// has a side effect.
int32_t QvrNumberBox::hWnd() const { return int32_t(edit_->winId()); }

// --- events ------------------------------------------------------------------------------------

bool QvrNumberBox::eventFilter(QObject *watched, QEvent *event) {
  // While handleKey() sends its replacement key, events pass straight to the text box. Without
  // this the replacement would raise keyDown and keyPress again.
  if (watched != edit_ || forwarding_) return QFrame::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
      return handleKey(static_cast<QKeyEvent *>(event), true);
    case QEvent::KeyRelease:
      return handleKey(static_cast<QKeyEvent *>(event), false);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return handleMouse(static_cast<QMouseEvent *>(event));
    default:
      return QFrame::eventFilter(watched, event);
  }
}

// Returns true when the text box must not see the original event. A press raises keyDown and, if
// the key carries text, keyPress; slots may alter the codes through the references, so both are
// compared with their original values afterwards.
bool QvrNumberBox::handleKey(QKeyEvent *e, bool press) {
  int16_t keyCode = keyCodeOf(e);
  int16_t shift = shiftOf(e->modifiers());
  if (!press) {
    emit keyUp(keyCode, shift);
    // Changes made by a keyUp slot have no effect, and the release goes on to the text box.
    return false;
  }
  const int16_t originalCode = keyCode;
  emit keyDown(keyCode, shift);
  const QString text = e->text();
  if (text.isEmpty()) return keyCode == 0 && originalCode != 0;  // keyCode 0 swallows the key

  // Just the first UTF-16 unit of the key's text takes part.
  int16_t keyAscii = int16_t(text[0].unicode());
  const int16_t originalAscii = keyAscii;
  emit keyPress(keyAscii);
  if (keyAscii == 0) return true;
  // Setting keyCode to 0 does not suppress a character by itself: with keyAscii unchanged, the
  // code below still delivers the character, but without the original key.
  if (keyAscii == originalAscii && keyCode != 0)
    return false;  // unchanged: the text box's own handling
  // The character was changed (or the key part swallowed): hand the text box just the character.
  const QChar c{char16_t(uint16_t(keyAscii))};
  // The line edit acts on Backspace, Return and Escape by key, not by text, so these characters
  // need their real key codes. Others travel as text: a slot that changes 97 to 65 makes the box
  // receive "A" instead of "a".
  int key = Qt::Key_unknown;
  if (c == u'\b')
    key = Qt::Key_Backspace;
  else if (c == u'\r')
    key = Qt::Key_Return;
  else if (c == QChar(27))
    key = Qt::Key_Escape;
  QKeyEvent replacement(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
  forwarding_ = true;
  QCoreApplication::sendEvent(edit_, &replacement);
  forwarding_ = false;
  return true;
}

bool QvrNumberBox::handleMouse(QMouseEvent *e) {
  const QPointF p = e->position();
  // A twip is 1/1440 inch. At 96 dots per inch one pixel is 15 twips, so a position of 10 pixels
  // is reported as 150. The lower bound of 1 prevents a division by zero.
  const double tx = 1440.0 / std::max(1, edit_->logicalDpiX());
  const double ty = 1440.0 / std::max(1, edit_->logicalDpiY());
  float x = float(p.x() * tx);
  float y = float(p.y() * ty);
  int16_t shift = shiftOf(e->modifiers());
  int16_t button = 0;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
      button = buttonsOf(e->button());
      // Remembers a left press for the release that may complete a click. A double-click event
      // does not set it, so the release following one raises mouseUp without a second click.
      pressedInside_ = e->button() == Qt::LeftButton;
      emit mouseDown(button, shift, x, y);
      break;
    case QEvent::MouseButtonRelease: {
      button = buttonsOf(e->button());
      // A click needs a left press and a left release inside the text box; dragging out before
      // letting go cancels it.
      const bool clicked =
          pressedInside_ && e->button() == Qt::LeftButton && edit_->rect().contains(p.toPoint());
      pressedInside_ = false;
      emit mouseUp(button, shift, x, y);
      if (clicked) emit click();
      break;
    }
    case QEvent::MouseButtonDblClick:
      button = buttonsOf(e->button());
      emit dblClick();
      break;
    default:
      // For a move, Qt reports no single causing button, so the set of held buttons is used.
      button = buttonsOf(e->buttons());
      emit mouseMove(button, shift, x, y);
      break;
  }
  // The event always goes on to the text box, so changes that slots make to the mouse arguments
  // have no effect.
  return false;
}

// --- up-down control ---------------------------------------------------------------------------

QvrUpDown::QvrUpDown(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("UpDown"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton *b : {up_, down_}) {
    b->setAutoRepeat(true);
    // The arrow buttons do not take focus, so a click leaves it where it was. The control itself
    // accepts focus below in order to receive the arrow keys.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  setFocusPolicy(Qt::StrongFocus);
  connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void QvrUpDown::setBuddy(QvrNumberBox *box) {
  // Drops the link to the previous box first, or its step count changes would still trigger
  // followRange() here.
  disconnect(rangeConnection_);
  buddy_ = box;
  if (box) {
    rangeConnection_ =
        connect(box, &QvrNumberBox::propertyChanged, this, [this](const QString &name) {
          if (name == u"BuddyNumSteps") followRange();
        });
  }
  followRange();
}

// Takes over the box's step count and current step without emitting valueChanged. A negative count
// gives a range of 0 to 0, and without a box both are 0.
void QvrUpDown::followRange() {
  maximum_ = buddy_ ? std::max(0, buddy_->buddyNumSteps()) : 0;
  if (buddy_) {
    try {
      value_ = std::clamp(buddy_->buddyValue(), 0, maximum_);
    } catch (const ComError &) {
      // The box's text overflows, so its step cannot be read; the old value is kept within the new
      // range.
      value_ = std::clamp(value_, 0, maximum_);
    }
  } else {
    value_ = 0;
  }
}

void QvrUpDown::stepBy(int steps) {
  if (!buddy_) return;
  // An overflow in the box's text (a number beyond the Double range) leaves the text for the user
  // to correct; the step is dropped.
  try {
    // Read afresh on each step, because a box that loads its properties does not announce the new
    // step count.
    maximum_ = std::max(0, buddy_->buddyNumSteps());
    // Reading the value synchronises the box with a typed number. With start 10, range 20 and 4
    // steps, the text 25 gives 3, and a step up writes 4, which shows the end value 30.
    value_ = std::clamp(buddy_->buddyValue(), 0, maximum_);
    const int next = std::clamp(value_ + steps, 0, maximum_);
    const bool moved = next != value_;
    value_ = next;
    // Written even when the value did not move, so that the box can show its exact end value. The
    // signal below is sent just for a real move.
    buddy_->setBuddyValue(double(value_));
    if (moved) emit valueChanged(value_);
  } catch (const ComError &) {
    logFailure();
  }
}

void QvrUpDown::keyPressEvent(QKeyEvent *event) {
  // The arrow keys are used up here; other keys go to the base class.
  if (event->key() == Qt::Key_Up) return stepBy(1);
  if (event->key() == Qt::Key_Down) return stepBy(-1);
  QWidget::keyPressEvent(event);
}

void QvrUpDown::wheelEvent(QWheelEvent *event) {
  // Just the sign of the vertical turn counts, so one wheel event makes at most one step however
  // large its delta. The event is accepted even without a step, which keeps a surrounding widget
  // from scrolling.
  const int dy = event->angleDelta().y();
  if (dy > 0)
    stepBy(1);
  else if (dy < 0)
    stepBy(-1);
  event->accept();
}

}  // namespace norvik::numberbox
