/*
 * Turns comments into plotter commands and back on a list the caller owns. Each append adds one
 * block of four, entries finds where a block starts, and removeAt and readBack take that start
 * index. Removing a block moves later ones down by four, so indexes must be fetched again
 * afterwards.
 */
#include "host/plotter/document/comment_overlay.h"

#include "platform/runtime/runtime.h"

#include <cmath>

namespace norvik::plotter::overlay {

HPGL2CommandArray emptyOverlay() {
  return HPGL2CommandArray::fromTexts({QStringLiteral("PU"), QStringLiteral("DR1,0")});
}

std::vector<QString> commandsOf(const Comment &c) {
  QString size;
  switch (c.sizeIndex) {
    case Small:
      size = QStringLiteral(".5,1");
      break;
    case Medium:
      size = QStringLiteral(".75,1.5");
      break;
    case Large:
      size = QStringLiteral(".9,2");
      break;
    default:
      break;  // "SR" alone: the emulator's default size
  }
  return {QStringLiteral("PA") + c.x + QLatin1Char(',') + c.y, QStringLiteral("SR") + size,
          QStringLiteral("SP") + QString::number(c.colorIndex + 1), QStringLiteral("LB") + c.text};
}

void append(HPGL2CommandArray &list, const Comment &c) {
  for (const QString &cmd : commandsOf(c)) list.append(cmd);
}

bool removeAt(HPGL2CommandArray &list, qsizetype k) {
  // Index 0 is never a comment. With six elements, k = 2 is the last start that fits.
  if (k < 1 || k + 4 > list.size()) return false;
  list.remove(k, 4);
  return true;
}

std::vector<std::pair<QString, qsizetype>> entries(const HPGL2CommandArray &list) {
  std::vector<std::pair<QString, qsizetype>> out;
  for (qsizetype i = 1; i < list.size(); ++i) {
    const QString &e = list.at(i);
    // An LB at index 5 gives 5 - 3 = 2, its PA command.
    if (e.left(2).toUpper() == QLatin1String("LB")) out.emplace_back(e.mid(2), i - 3);
  }
  return out;
}

ReadBack readBack(const HPGL2CommandArray &list, qsizetype k) {
  ReadBack r;
  auto at = [&](qsizetype i) -> std::optional<QString> {
    if (i < 0 || i >= list.size()) return std::nullopt;
    return list.at(i).mid(2);
  };
  if (auto pa = at(k)) {
    const qsizetype comma = pa->indexOf(QLatin1Char(','));
    if (comma >= 0) {
      r.x = pa->left(comma);
      r.y = pa->mid(comma + 1);
    }
  }
  if (auto sr = at(k + 1)) {
    const qsizetype comma = sr->indexOf(QLatin1Char(','));
    if (comma < 0) {
      r.sizeIndex = Medium;
    } else {
      const double h = rt::val(QStringView(*sr).mid(comma + 1));
      // Heights written as 1, 1.5 and 2 read back as Small, Medium and Large.
      r.sizeIndex = h <= 1.2 ? Small : (h >= 2 ? Large : Medium);
    }
  }
  if (auto sp = at(k + 2)) {
    const double pen = rt::val(*sp) - 1;
    // Pen 3 gives index 2; the limits keep the conversion to int in range.
    if (std::isfinite(pen) && std::fabs(pen) < 1e6) r.colorIndex = int(rt::roundHalfEven(pen));
  }
  r.text = at(k + 3);
  return r;
}

}  // namespace norvik::plotter::overlay
