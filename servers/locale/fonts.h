#pragma once
// Fonts that language resources name and that Linux machines do not have, and the installed
// families that stand in for them: the language modules' faces are shown with an installed CJK
// family, the metric-compatible families stand in for Arial, Times New Roman and Courier New.
#include <QString>
#include <QStringList>

#include <vector>

namespace norvik::locale {

struct FontStandIn {
  QString face;          // the name a resource object or a form asks for
  QStringList families;  // installed families that show it, in order of preference
};

const std::vector<FontStandIn> &fontStandIns();

// The installed family that shows `face` (any letter case): the face itself when it is
// installed, else its first installed stand-in; empty when there is neither. Needs a
// QGuiApplication (empty without one).
QString installedFamilyFor(const QString &face);

// Makes Qt draw each face with its stand-ins (font substitutions). Once per process; needs a
// QGuiApplication (does nothing without one).
void installFontSubstitutions();

// Names of the fonts this machine can show: the installed families and the faces whose stand-in
// is installed. Empty without a QGuiApplication.
QStringList availableFontNames();

}  // namespace norvik::locale
