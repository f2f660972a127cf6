#pragma once
// Finding LAN instruments by broadcast: one portmapper request (GETPORT of the VXI-11 core
// channel over TCP, sent as a UDP datagram to port 111) to the broadcast address of every IPv4
// interface that is up; every host that answers with a port serves the core channel. The user
// turns it on in the settings (key "Quelvar\QvrIOUtils", section "LAN Search", value
// "Broadcast" = 1); it is off by default, so a search sends nothing onto the network.
#include <QString>
#include <QStringList>

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvik::io::vxi11 {

// Whether the user turned broadcast discovery on.
bool broadcastEnabled();
// How long a broadcast search waits for answers (setting "Wait" in milliseconds, 100 to 10000;
// 1000 when not set).
int broadcastWaitMs();

// The port of an accepted portmapper reply to the request with transaction id `xid`; 0 for
// anything else.
uint32_t portOfReply(const uint8_t *p, size_t n, uint32_t xid);

// The IPv4 broadcast addresses of the interfaces that are up, port 111.
std::vector<sockaddr_in> broadcastDestinations();

// Sends the request to each destination and collects, for `waitMs` milliseconds, the hosts that
// answer with a core channel port, as dotted IPv4 texts in ascending address order, each once.
// Answers that are no well-formed reply to this request are ignored. Throws IoError when no
// socket can be made.
QStringList discoverCoreChannels(const std::vector<sockaddr_in> &destinations, int waitMs);

}  // namespace norvik::io::vxi11
