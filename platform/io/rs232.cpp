/*
 * Holds the RS-232 settings as plain numbers that callers reach through the IRS232Settings methods
 * or by property name through the dispatch table. Both ways lead to the same fields, and nothing
 * here touches a port.
 */
#include "platform/io/rs232.h"

namespace norvik::io {

namespace {

class Rs232SettingsObject final : public Dispatchable<Rs232SettingsObject, IRS232Settings> {
 public:
  int32_t parity() override { return parity_; }
  void setParity(int32_t v) override { parity_ = v; }
  int32_t baudRate() override { return baud_; }
  void setBaudRate(int32_t v) override { baud_ = v; }
  int32_t dataBits() override { return bits_; }
  void setDataBits(int32_t v) override { bits_ = v; }
  int32_t handshake() override { return handshake_; }
  void setHandshake(int32_t v) override { handshake_ = v; }
  static const DispatchTable<Rs232SettingsObject> &dispatchTable() {
    using S = Rs232SettingsObject;
    // Built on the first call and shared by all objects. Each name is bound to the field itself,
    // so a check put into a setter would not cover access by name.
    static const auto t = DispatchTable<S>(QStringLiteral("RS232Settings"))
                              .property(QStringLiteral("Parity"), &S::parity_)
                              .property(QStringLiteral("BaudRate"), &S::baud_)
                              .property(QStringLiteral("DataBits"), &S::bits_)
                              .property(QStringLiteral("Handshake"), &S::handshake_);
    return t;
  }

 private:
  int32_t parity_ = 1, baud_ = 9600, bits_ = 8, handshake_ = 1;
};

}  // namespace

ComPtr<IRS232Settings> createRs232Settings() { return makeObject<Rs232SettingsObject>(); }

}  // namespace norvik::io
