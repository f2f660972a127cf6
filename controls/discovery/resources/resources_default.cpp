/*
 * Serves the discovery control's built-in English texts, pictures and raw data behind the
 * IQvrResource interface. Texts come from a static table ordered by id, which LoadResString
 * searches by bisection; pictures and data are read on each call from Qt resource paths formed
 * from the id. All three loaders throw ComError(E_FAIL) when they find nothing, so a caller never
 * has to tell an empty result from a missing one. Callers get objects from create(), and
 * dispatchTable() opens the same members to calls by name.
 */
#include "controls/discovery/resources/resources_default.h"

#include <QFile>

#include <algorithm>

namespace norvik::discovery {

const std::vector<std::pair<int32_t, QString>> &englishStrings() {
  // A new entry goes in at its place by id: LoadResString bisects the table, and an entry out of
  // order can hide itself or others. Trailing blanks and line ends belong to the texts.
  static const std::vector<std::pair<int32_t, QString>> table = {
      {100, QStringLiteral("OK")},
      {101, QStringLiteral("&Cancel")},
      {102, QStringLiteral("&Help")},
      {103, QStringLiteral("Close")},
      {104, QStringLiteral("&Close Window")},
      {105, QStringLiteral("&OK")},
      {300, QStringLiteral("Select Address(es)")},
      {301, QStringLiteral("My Computer")},
      {302, QStringLiteral("Identify Instrument(s)")},
      {303, QStringLiteral("Identified Instruments")},
      {304, QStringLiteral("Advanced")},
      {305, QStringLiteral("Settings")},
      {306, QStringLiteral("Identified Instruments on ")},
      {307, QStringLiteral("Unused (Tag = 307)")},
      {308, QStringLiteral("Instrument(s) with Instrument Type in bold are supported.")},
      {309, QStringLiteral("Connect")},
      {310, QStringLiteral("Disconnect")},
      {311, QStringLiteral("Advanced...")},
      {312, QStringLiteral("Remote Host")},
      {313, QStringLiteral("Enter Name of Remote Host")},
      {314, QStringLiteral("Add")},
      {315, QStringLiteral("Select Instrument Address by Host")},
      {316, QStringLiteral("Unused (Tag = 316)")},
      {317,
       QStringLiteral(
           "Note: The remote host is reached through ssh.  This computer needs ssh access to it "
           "that asks no questions (host key known, your key accepted), and norvik-iod must be "
           "on the remote host's path.")},
      {318, QStringLiteral("Unused (Tag = 318)")},
      {319, QStringLiteral("Instrument Type")},
      {320, QStringLiteral("Unused (Tag = 320)")},
      {321, QStringLiteral("Name")},
      {322, QStringLiteral("Manufacturer")},
      {323, QStringLiteral("Address")},
      {324, QStringLiteral("Error")},
      {325, QStringLiteral("Failed to query COM ports\r\n")},
      {326, QStringLiteral("Error Description")},
      {327, QStringLiteral("Failed to query GPIB ports\r\n")},
      {328, QStringLiteral("Failed to connect to instrument at ")},
      {329, QStringLiteral("Please check your settings and connections and try again.")},
      {330, QStringLiteral("The host name must be set to a non-empty value.")},
      {331, QStringLiteral("Could not connect to ")},
      {351, QStringLiteral("Connected")},
      {352, QStringLiteral("Not Connected")},
      {353, QStringLiteral("Searching Busses")},
      {354, QStringLiteral("My Computer")},
      {355, QStringLiteral("Searching...")},
      {450, QStringLiteral("Baud Rate:")},
      {451, QStringLiteral("Parity:")},
      {452, QStringLiteral("Size:")},
      {453, QStringLiteral("Handshake:")},
  };
  return table;
}

ComPtr<locale::IQvrResource> CQvrResourcesDefault::create() {
  return ComPtr<locale::IQvrResource>(makeObject<CQvrResourcesDefault>());
}

const DispatchTable<CQvrResourcesDefault> &CQvrResourcesDefault::dispatchTable() {
  // Built on the first call and then shared by all objects of the class.
  static const auto table = [] {
    DispatchTable<CQvrResourcesDefault> t(QStringLiteral("CQvrResourcesDefault"));
    return locale::addResourceMembers(t);
  }();
  return table;
}

QString CQvrResourcesDefault::LoadResString(int32_t id) {
  const auto &table = englishStrings();
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const auto &e, int32_t v) { return e.first < v; });
  // An id past the last entry, such as 454, gives end(), which must be ruled out before it->first
  // is read. An id in a gap, such as 106, stops at the next entry, 300, and fails the comparison.
  if (it == table.end() || it->first != id) throw ComError(E_FAIL);
  return it->second;
}

QImage CQvrResourcesDefault::LoadResPicture(int32_t id, int32_t) {
  // The format argument is ignored; Qt detects the format itself. A null image means that the
  // resource is missing or that Qt cannot decode it, and both end as E_FAIL.
  QImage picture(QStringLiteral(":/QvrDiscovery/pictures/%1").arg(id));
  if (picture.isNull()) throw ComError(E_FAIL);
  return picture;
}

Variant CQvrResourcesDefault::LoadResData(int32_t id, int32_t) {
  QFile file(QStringLiteral(":/QvrDiscovery/data/%1").arg(id));
  // An empty resource still opens and gives empty bytes; a missing one fails here.
  if (!file.open(QIODevice::ReadOnly)) throw ComError(E_FAIL);
  return bytes(file.readAll());
}

}  // namespace norvik::discovery
