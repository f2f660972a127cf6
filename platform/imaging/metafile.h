#pragma once
// Windows metafiles (.wmf, with or without the placeable header) drawn into a picture through
// libwmf.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace norvik::imaging {

// Whether the bytes begin like a Windows metafile (a placeable header, or a metafile header of
// an in-memory or disk metafile).
bool isMetafile(QByteArrayView bytes);

// Draws the metafile at its own size (at 96 dots per inch, shrunk to at most 8,192 pixels a
// side) on white. A null image when the bytes are no metafile libwmf can play, with the
// reason in `error` when given.
QImage readMetafile(const QByteArray &bytes, QString *error = nullptr);

}  // namespace norvik::imaging
