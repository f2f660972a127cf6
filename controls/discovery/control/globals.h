#pragma once
// What the discovery control, its windows and CIOSettings share on the interface thread: the
// resource agent, the language resource object in use and the name of this computer in that
// language (string 301), plus the few helpers they all use.
#include "controls/discovery/resources/resources_agent.h"
#include "platform/io/interfaces.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <type_traits>

namespace norvik::discovery {

// Component category of the control's language modules.
inline const QString kDiscoveryCategoryId =
    QStringLiteral("{A83D581A-7464-44c1-84F0-84CC109A7B99}");
// The built-in English name of this computer (string 301).
inline const QString kEnglishMyComputer = QStringLiteral("My Computer");

CQvrResourcesAgent &resourcesAgent();
// Replaces the agent (each new control starts with a fresh one).
void resetResourcesAgent();
// The resource object in use; the built-in English one until a control loads another.
ComPtr<locale::IQvrResource> resource();
void setResource(const ComPtr<locale::IQvrResource> &r);
// String 301 of the resources in use ("My Computer" in English).
QString myComputer();
void setMyComputer(const QString &name);
// A text of the resources in use; the built-in English text when the object lacks it.
QString resText(int32_t id);

// This computer: an empty name, the listed name of this computer in any letter case, or the
// built-in English name in any letter case.
bool isLocalHost(const QString &host);

// The I/O manager of a host: this computer's, or the one on another computer reached through
// ssh (platform/io/remote.h). A host that cannot be reached fails with a ComError saying why.
ComPtr<io::IIOManager> managerForHost(const QString &host);

// Critical message box titled with text 324.
void showError(const QString &text);
// The text of an error for a message: a ComError's description, else what() says.
QString describe(const std::exception &e);
// The reason of a failure as a line of its own under a message's text (a carriage return and
// line feed, then describe()); empty when the error says nothing.
QString reasonLine(const std::exception &e);

// Collections held by other objects, used by member name (any collection object serves).
int32_t collectionCount(const ComPtr<IDispatch> &collection);
Variant collectionItem(const ComPtr<IDispatch> &collection, int32_t index);  // from 1
bool collectionHasKey(const ComPtr<IDispatch> &collection, const QString &key);

// A control of a form with its name and string id ("tag"); labels, buttons and frames also get
// their built-in text.
template <class W>
W *tagged(QWidget *parent, const char *name, const QString &tag, const QString &text = {}) {
  auto *w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setProperty(kTagProperty, tag);
  if constexpr (std::is_base_of_v<QLabel, W> || std::is_base_of_v<QPushButton, W>) w->setText(text);
  if constexpr (std::is_base_of_v<QGroupBox, W>) w->setTitle(text);
  return w;
}

}  // namespace norvik::discovery
