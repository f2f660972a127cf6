#pragma once
// The RS-232 settings control (ProgID in platform/io/interfaces.h): a widget with four lists that
// edits baud rate, parity, data bits and handshake, and the control object over it. The control
// takes its label texts (string ids 450 "Baud Rate:", 451 "Parity:", 452 "Size:", 453
// "Handshake:") and font from a language resource object handed to it through Resources (called
// by member name: LoadResString, FontName, FontSize); without one it shows built-in English.
// A program that links this library can create the control by ProgID in process; the module
// QvrIOUtils serves it to others.
#include "platform/io/rs232.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;

namespace norvik::io {

// The widget of the settings control.
class Rs232Widget : public QWidget {
  Q_OBJECT
 public:
  explicit Rs232Widget(QWidget *parent = nullptr);
  // Shows a value; one that is not in its list is added to it, so it reads back unchanged.
  void setBaudRate(int32_t v);
  void setParity(int32_t code);
  void setDataBits(int32_t v);
  void setHandshake(int32_t code);
  int32_t baudRate() const;
  int32_t parity() const;
  int32_t dataBits() const;
  int32_t handshake() const;
  // Label texts by string id 450 to 453, and the font.
  void setTexts(const QString &baud, const QString &parity, const QString &size,
                const QString &handshake);

 private:
  static void select(QComboBox *box, int32_t value, const QString &textForNew);
  QComboBox *baud_, *parity_, *bits_, *handshake_;
  QLabel *baudLabel_, *parityLabel_, *bitsLabel_, *handshakeLabel_;
};

// What a container does with the control besides its settings: embed the widget.
class IRs232ControlSite : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{C6A52F0E-3D91-4E7B-8F24-5B1D9E7A3C68}")); }
  virtual Rs232Widget *widget() = 0;  // null once the container deleted it
};

// The settings control object: IRS232Settings over the widget, the resource-client members
// CategoryId, CountryCode, Resources (get, put by reference) and LoadResources by name.
ComPtr<IUnknown> createRs232Control();

// Registers the control class in process (runs when the library is loaded).
void registerRs232ControlClass();

}  // namespace norvik::io
