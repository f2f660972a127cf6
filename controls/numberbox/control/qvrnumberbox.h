#pragma once
// QvrNumberBox: a single-line text box that holds a number, shows it in a chosen notation (see
// controls/numberbox/conversion/numberconv.h), reads it back from what the user typed, and steps it
// when an up-down control is bound to BuddyValue (QvrUpDown below, or a container's own control
// writing BuddyValue).
//
// The number is not stored: value() parses the text each time. The text box ("NumberBox", a
// QLineEdit) always fills the control; most properties are the text box's own, passed through.
//
// Stepping: the up-down control's range is 0..BuddyNumSteps. Step k shows
// BuddyStart + k * (BuddyRange / BuddyNumSteps), the last step BuddyStart + BuddyRange exactly. The
// box uses only the direction of each change: a new BuddyValue below the last one steps down, above
// it steps up. Reading BuddyValue first moves the step to the number the user typed (to the nearer
// end when outside the range). A BuddyValue equal to the last one at an end step, with the text in
// range, shows the exact end value; at a step strictly between the ends it leaves the text as it is.
//
// Errors are ComError: runtime error 6 "Overflow" when the text holds a number beyond the Double
// range, or a value to show is not finite; runtime error 380 "Invalid property value" for a value a
// passed-through property does not take.
//
// Events are signals with reference arguments: a slot connected directly may change them, and the
// text box then receives the changed key (keyAscii 0 swallows the character; keyCode 0 in keyDown
// swallows a key that types no character). X and Y of the mouse events are in twips.
#include "controls/numberbox/control/propertybag.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>

#include <cstdint>

class QLineEdit;
class QToolButton;

namespace norvik::numberbox {

class QvrNumberBox : public QFrame {
  Q_OBJECT
 public:
  enum Appearance : int16_t { Flat = 0, ThreeD = 1 };
  enum BorderStyle : int16_t { NoBorder = 0, FixedSingle = 1 };

  explicit QvrNumberBox(QWidget *parent = nullptr);
  ~QvrNumberBox() override;

  // --- container side ----------------------------------------------------------------------
  // First placement in a container: the spin state becomes 0, Format stays empty.
  void initProperties();
  // Loading and saving through the container's bag, in the control's key order; a value equal to
  // its default is not stored, a key the bag lacks reads as its default.
  void readProperties(const PropertyBag &bag);
  void writeProperties(PropertyBag &bag) const;
  // The container's ambient user mode: false while its form is being designed.
  void setUserMode(bool userMode) { userMode_ = userMode; }
  bool userMode() const { return userMode_; }
  QLineEdit *textBox() const { return edit_; }
  QSize sizeHint() const override;

  // --- own members -------------------------------------------------------------------------
  QString format() const { return format_; }
  void setFormat(const QString &format);
  // The text parsed; 0 when it is not a number.
  double value() const;
  void setValue(double value);
  bool validateNumber() const;
  // Re-formats the text when it parses; otherwise leaves it alone.
  void refresh();

  int32_t buddyNumSteps() const { return buddyNumSteps_; }
  void setBuddyNumSteps(int32_t steps);
  double buddyStart() const { return buddyStart_; }
  void setBuddyStart(double start);
  double buddyRange() const { return buddyRange_; }
  void setBuddyRange(double range);
  // Moves the step to the typed number, then answers it.
  int32_t buddyValue();
  // A step from the up-down control (or, in design mode, the number to record).
  void setBuddyValue(double v);
  // Current step and step size (for the up-down control and tests).
  int32_t buddyIndex() const { return buddyIndex_; }
  double buddyStep() const { return buddyStep_; }

  // --- passed through to the text box ----------------------------------------------------------
  // Colours are OLE colours: 0x00BBGGRR, or 0x800000nn for system colour nn (0..24).
  uint32_t foreColor() const { return foreColor_; }
  void setForeColor(uint32_t oleColor);
  uint32_t backColor() const { return backColor_; }
  void setBackColor(uint32_t oleColor);
  bool locked() const;
  void setLocked(bool locked);
  int32_t maxLength() const { return maxLength_; }
  void setMaxLength(int32_t length);  // 0: no limit
  QPixmap mouseIcon() const { return mouseIcon_; }
  void setMouseIcon(const QPixmap &icon);
  int16_t mousePointer() const { return mousePointer_; }
  void setMousePointer(int16_t pointer);  // 0..15, 99 custom (MouseIcon)
  QString passwordChar() const { return passwordChar_; }
  void setPasswordChar(const QString &c);  // "" or one character
  QString text() const;
  void setText(const QString &text);
  int16_t appearance() const { return appearance_; }
  void setAppearance(int16_t appearance);
  int16_t borderStyle() const { return borderStyle_; }
  void setBorderStyle(int16_t style);
  bool isTextBoxEnabled() const;
  void setTextBoxEnabled(bool enabled);
  QFont textBoxFont() const;
  void setTextBoxFont(const QFont &font);
  bool rightToLeft() const;
  void setRightToLeft(bool rtl);
  int16_t alignment() const { return alignment_; }
  void setAlignment(int16_t alignment);  // 0 left, 1 right, 2 center
  int32_t hWnd() const;

  // Property-bag defaults.
  static constexpr uint32_t kDefaultForeColor = 0x80000008u;
  static constexpr uint32_t kDefaultBackColor = 0x80000005u;
  static const char *const kDefaultFormat;  // "General Number"

 signals:
  void change();
  void click();
  void dblClick();
  void keyDown(int16_t &keyCode, int16_t &shift);
  void keyPress(int16_t &keyAscii);
  void keyUp(int16_t &keyCode, int16_t &shift);
  void mouseDown(int16_t &button, int16_t &shift, float &x, float &y);
  void mouseMove(int16_t &button, int16_t &shift, float &x, float &y);
  void mouseUp(int16_t &button, int16_t &shift, float &x, float &y);
  // A property was put (every property but BuddyValue): the container marks its form changed.
  void propertyChanged(const QString &name);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  class PasswordStyle;
  class LengthValidator;

  void setTextDirect(const QString &text);
  void notify(const QString &name);
  QString formatOrRaise(double value) const;
  void computeStep();
  bool spinSettingsInvalid() const;
  bool valueInRange() const;
  void syncIndexWithValue();
  void applyColors();
  void applyFrame();
  void applyCursor();
  bool handleKey(QKeyEvent *event, bool press);
  bool handleMouse(QMouseEvent *event);

  QLineEdit *edit_ = nullptr;
  PasswordStyle *passwordStyle_ = nullptr;
  LengthValidator *validator_ = nullptr;
  bool userMode_ = true;
  bool forwarding_ = false;
  bool loading_ = false;
  bool pressedInside_ = false;

  QString format_;
  int32_t buddyNumSteps_ = 0;
  double buddyStart_ = 0;
  double buddyRange_ = 0;
  int32_t buddyValue_ = 0;
  int32_t buddyIndex_ = 0;
  double buddyStep_ = 0;

  uint32_t foreColor_ = kDefaultForeColor;
  uint32_t backColor_ = kDefaultBackColor;
  int32_t maxLength_ = 0;
  QPixmap mouseIcon_;
  int16_t mousePointer_ = 0;
  QString passwordChar_;
  int16_t appearance_ = ThreeD;
  int16_t borderStyle_ = FixedSingle;
  int16_t alignment_ = 0;
};

// An up-down control bound to a number box: its range follows BuddyNumSteps, and each step first
// takes the box's current step (so a typed number is stepped from) and then writes BuddyValue,
// also at an end, where the box then shows the exact end value.
class QvrUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit QvrUpDown(QWidget *parent = nullptr);
  void setBuddy(QvrNumberBox *box);
  QvrNumberBox *buddy() const { return buddy_; }
  int value() const { return value_; }
  int minimum() const { return 0; }
  int maximum() const { return maximum_; }
  // One step up (+1) or down (-1), as a click on an arrow does.
  void stepBy(int steps);
  QToolButton *upButton() const { return up_; }
  QToolButton *downButton() const { return down_; }

 signals:
  void valueChanged(int value);

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  void followRange();

  QPointer<QvrNumberBox> buddy_;
  QToolButton *up_ = nullptr;
  QToolButton *down_ = nullptr;
  int value_ = 0;
  int maximum_ = 0;
  QMetaObject::Connection rangeConnection_;
};

}  // namespace norvik::numberbox
