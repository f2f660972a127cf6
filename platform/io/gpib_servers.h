#pragma once
// GPIB addresses ("GPIB::7", "GPIB0::7::INSTR", "GPIB1::22::96::INSTR", "GPIB2,5", the board
// name "GPIB0") are served by I/O servers: component classes filed under the category
// "ActiveX I/O for Instruments" whose objects are sessions (IIO, usually IIOGpib). The router
// finds them through the component registry, in the order they were filed:
//   - Open asks each server in turn to Connect to the address; the first that connects serves
//     it. Manager.Open hands out that server's own session object; a typed Session of this
//     library (Manager::open) talks through it as its transport.
//   - Find asks each server for its list ("GPIB*", or "GPIBn" for one board) and keeps the
//     entries that match the pattern. A server whose driver library is not installed
//     (DriverNotInstalled) stands for a computer without boards of that kind: it lists nothing,
//     fails nothing, and is logged once. Another server that cannot be created or fails its
//     search is left out; the search fails (with the first failure, naming this computer) only
//     when no server listed anything.
#include "platform/io/interfaces.h"
#include "platform/io/transport.h"

#include <QUuid>

#include <memory>

namespace norvik::io {
class TransportFactory;
}

namespace norvik::io::gpib {

inline const QUuid kIoServersCategory{QStringLiteral("{AFF8D8D7-CE0D-11D3-98BB-00108301CB39}")};
inline const QString kIoServersCategoryName = QStringLiteral("ActiveX I/O for Instruments");

// What an I/O server throws when it cannot be made because its driver library is not installed
// on this computer at all (a library that is there but does not load is a plain ComError). To
// callers by name it is the server's usual creation error; the router takes it to mean "no
// boards here".
class DriverNotInstalled : public ComError {
 public:
  using ComError::ComError;
  ~DriverNotInstalled() override;
};

// A transport over an open session of another component: writes go out as one WriteBytes each
// (END with the last byte), reads take one whole reply with Read and hand it out in pieces.
std::unique_ptr<Transport> sessionTransport(ComPtr<IIO> session);

// The router's factory for GPIB addresses.
std::shared_ptr<TransportFactory> factory();

}  // namespace norvik::io::gpib
