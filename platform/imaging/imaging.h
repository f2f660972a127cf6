#pragma once
// Conversion of a picture file between bitmap (BMP) and PNG.
#include <QString>

namespace norvik::imaging {

// Reads the picture at `source` (any format the image reader recognises from the content)
// and writes it to `destination` as `type`, "PNG" or "BMP" (any letter case). Source and
// destination may be the same file. The destination is replaced atomically: on failure it
// keeps its previous content. Returns true on success; on failure false with the reason in
// `error` when given.
bool saveBitmapFileAsType(const QString &source, const QString &destination, const QString &type,
                          QString *error = nullptr);

}  // namespace norvik::imaging
