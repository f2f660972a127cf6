/*
 * Keeps the discovery control's text agent, string resource and local computer name per thread,
 * with helpers for texts, errors, host managers and collections reached by member name.
 */
#include "controls/discovery/control/globals.h"

#include "controls/discovery/resources/resources_default.h"
#include "platform/io/remote.h"
#include "platform/ui/ui.h"

#include <memory>

namespace norvik::discovery {

namespace {
struct Shared {
  std::unique_ptr<CQvrResourcesAgent> agent = std::make_unique<CQvrResourcesAgent>();
  ComPtr<locale::IQvrResource> resource;
  QString myComputer = kEnglishMyComputer;
};
Shared &shared() {
  // Made on a thread's first use: a resource or computer name set on one thread is not seen on
  // another.
  thread_local Shared s;
  return s;
}
}  // namespace

CQvrResourcesAgent &resourcesAgent() { return *shared().agent; }
// Destroys the old agent, so references obtained earlier from resourcesAgent on this thread become
// invalid.
void resetResourcesAgent() { shared().agent = std::make_unique<CQvrResourcesAgent>(); }

ComPtr<locale::IQvrResource> resource() {
  if (!shared().resource) shared().resource = CQvrResourcesDefault::create();
  return shared().resource;
}
// Passing null brings the default resource back at the next call of resource.
void setResource(const ComPtr<locale::IQvrResource> &r) { shared().resource = r; }

QString myComputer() { return shared().myComputer; }
void setMyComputer(const QString &name) { shared().myComputer = name; }

QString resText(int32_t id) {
  try {
    return resource()->LoadResString(id);
  } catch (const ComError &) {
    // A failed lookup falls back to the English table; an id missing there too gives an empty
    // text.
    for (const auto &[i, text] : englishStrings())
      if (i == id) return text;
    return {};
  }
}

// The English name still counts as local after setMyComputer has set a different one.
bool isLocalHost(const QString &host) {
  return host.isEmpty() || host.compare(myComputer(), Qt::CaseInsensitive) == 0 ||
         host.compare(kEnglishMyComputer, Qt::CaseInsensitive) == 0;
}

ComPtr<io::IIOManager> managerForHost(const QString &host) {
  if (isLocalHost(host)) return io::createManager();
  return io::remote::createManager(host);
}

void showError(const QString &text) {
  ui::services().messageBox(text, ui::vbCritical, resText(324));
}

QString describe(const std::exception &e) {
  if (auto *c = dynamic_cast<const ComError *>(&e)) return c->info().description;
  return QString::fromUtf8(e.what());
}

// The leading line break lets callers append the result directly; a blank reason adds nothing.
QString reasonLine(const std::exception &e) {
  const QString why = describe(e).trimmed();
  return why.isEmpty() ? QString() : QStringLiteral("\r\n") + why;
}

int32_t collectionCount(const ComPtr<IDispatch> &collection) {
  return get(collection, u"Count").toLong();
}

Variant collectionItem(const ComPtr<IDispatch> &collection, int32_t index) {
  return call(collection, u"Item", {Variant(index)});
}

bool collectionHasKey(const ComPtr<IDispatch> &collection, const QString &key) {
  if (!collection) return false;
  try {
    call(collection, u"Item", {Variant(key)});
    return true;
  } catch (const ComError &) {
    // Any ComError from the lookup counts as a missing key.
    return false;
  }
}

}  // namespace norvik::discovery
