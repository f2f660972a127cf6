/*
 * Builds, once per process, the tables through which callers reach the empty classes by name.
 */
#include "servers/locale/manager/empty_classes.h"

namespace norvik::locale {

const DispatchTable<QvrResource> &QvrResource::dispatchTable() {
  static const auto table = [] {
    DispatchTable<QvrResource> t(QStringLiteral("QvrResource"));
    // Returned by value: t itself ends with the lambda.
    return addResourceMembers(t);
  }();
  return table;
}

const DispatchTable<QvrResourceClient> &QvrResourceClient::dispatchTable() {
  static const auto table = [] {
    DispatchTable<QvrResourceClient> t(QStringLiteral("QvrResourceClient"));
    return addResourceClientMembers(t);
  }();
  return table;
}

}  // namespace norvik::locale
