/*
 * Converts a picture file to PNG or BMP. The type and destination are checked first, then the
 * source is decoded fully into memory, and finally the image is encoded into the temporary file of
 * a SafeSave, whose commit() replaces the destination.
 */
#include "platform/imaging/imaging.h"

#include "platform/files/safe_save.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace norvik::imaging {

namespace {
bool fail(QString *error, const QString &text) {
  if (error) *error = text;
  return false;
}
}  // namespace

bool saveBitmapFileAsType(const QString &source, const QString &destination, const QString &type,
                          QString *error) {
  const QByteArray format = type.trimmed().toLower().toLatin1();
  if (format != "png" && format != "bmp")
    return fail(error, QStringLiteral("Unsupported picture type \"%1\"").arg(type));
  if (destination.isEmpty()) return fail(error, QStringLiteral("No destination file"));

  // Read the whole picture first: source and destination may be the same file.
  QImageReader reader(source);
  // The content decides the format, so a misleading file extension does no harm.
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  if (image.isNull())
    return fail(error,
                QStringLiteral("Cannot read picture %1: %2").arg(source, reader.errorString()));

  files::SafeSave out(destination);
  if (!out.open()) return fail(error, out.errorString());
  QImageWriter writer(out.device(), format);
  // The encoder writes past SafeSave::write(), so its failure has to be reported through
  // writerFailed(), which also cancels the save.
  if (!writer.write(image)) {
    out.writerFailed(writer.errorString());
    return fail(error, out.errorString());
  }
  if (!out.commit()) return fail(error, out.errorString());
  return true;
}

}  // namespace norvik::imaging
