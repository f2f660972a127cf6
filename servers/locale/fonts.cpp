// Font stand-ins over Qt's font database.
#include "servers/locale/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <mutex>

namespace norvik::locale {

namespace {

bool haveGui() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

// Installed family of that name in the database's own spelling; empty when there is none.
QString installed(const QStringList &families, const QString &name) {
  for (const QString &f : families)
    if (f.compare(name, Qt::CaseInsensitive) == 0) return f;
  return {};
}

}  // namespace

const std::vector<FontStandIn> &fontStandIns() {
  // The CJK faces of the language modules: a family of the same script and style when one is
  // installed, else WenQuanYi Zen Hei, which covers Japanese and both Chinese scripts.
  static const std::vector<FontStandIn> table = {
      {QStringLiteral("ＭＳ Ｐゴシック"),
       {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("WenQuanYi Zen Hei")}},
      {QStringLiteral("新細明體"),
       {QStringLiteral("AR PL UMing TW"), QStringLiteral("Noto Serif CJK TC"),
        QStringLiteral("WenQuanYi Zen Hei")}},
      {QStringLiteral("宋体"),
       {QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
        QStringLiteral("WenQuanYi Zen Hei")}},
      {QStringLiteral("Arial"), {QStringLiteral("Liberation Sans")}},
      {QStringLiteral("Times New Roman"), {QStringLiteral("Liberation Serif")}},
      {QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono")}},
  };
  return table;
}

QString installedFamilyFor(const QString &face) {
  if (!haveGui() || face.isEmpty()) return {};
  const QStringList families = QFontDatabase::families();
  if (QString f = installed(families, face); !f.isEmpty()) return f;
  for (const FontStandIn &s : fontStandIns()) {
    if (s.face.compare(face, Qt::CaseInsensitive) != 0) continue;
    for (const QString &candidate : s.families)
      if (QString f = installed(families, candidate); !f.isEmpty()) return f;
  }
  return {};
}

void installFontSubstitutions() {
  if (!haveGui()) return;
  static std::once_flag once;
  std::call_once(once, [] {
    for (const FontStandIn &s : fontStandIns()) QFont::insertSubstitutions(s.face, s.families);
  });
}

QStringList availableFontNames() {
  if (!haveGui()) return {};
  QStringList names = QFontDatabase::families();
  for (const FontStandIn &s : fontStandIns())
    if (installed(names, s.face).isEmpty() && !installedFamilyFor(s.face).isEmpty())
      names.append(s.face);
  return names;
}

}  // namespace norvik::locale
