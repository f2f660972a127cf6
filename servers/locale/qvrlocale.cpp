/*
 * Encodes pictures as PNG in memory for LoadResPicture calls by name.
 */
#include "servers/locale/qvrlocale.h"

#include <QBuffer>

namespace norvik::locale {

Variant pictureBytes(const QImage &picture) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A null picture or a failed encoding is E_FAIL, not an empty array.
  if (picture.isNull() || !picture.save(&buffer, "PNG")) throw ComError(E_FAIL);
  return bytes(png);
}

}  // namespace norvik::locale
