#pragma once
// What the host shell needs of a screen document (the plotter window): HP-GL/2 plots given as
// bytes or as command strings, PCL raster dumps and image files. The plotter document widget
// implements this interface next to QWidget; the shell above finds it with dynamic_cast. The members
// keep the spelling their callers know the plotter window's members by.
#include "host/plotter/engine/hpgl2_command_array.h"

#include <QByteArray>
#include <QString>

namespace norvik::plotter {

class IScreenDocument {
 public:
  virtual ~IScreenDocument() = default;

  // HP-GL/2 plotter output as received (may end with zero bytes); empty when the document
  // holds no plotter bytes (a bitmap document, for example).
  virtual QByteArray HPGL2BinaryData() const = 0;
  virtual void setHPGL2BinaryData(const QByteArray &bytes) = 0;

  // The command list: one command per element, a two-letter mnemonic and its parameters.
  virtual HPGL2CommandArray HPGL2StringCommands() const = 0;
  virtual void setHPGL2StringCommands(const HPGL2CommandArray &commands) = 0;

  // Draws the HP-GL/2 bytes anew (the bytes become the command list).
  virtual void Plot() = 0;
  // Draws the command list anew.
  virtual void RefreshPlotter() = 0;

  // Shows the image file at path (bmp, png, wmf or whatever the document reads); false when
  // the file cannot be read (the document stays empty).
  virtual bool LoadFileBMP(const QString &path) = 0;
  // Decodes a PCL raster dump into the document's picture; false when nothing could be decoded.
  virtual bool PCLtoBMP(const QByteArray &pcl) = 0;

  // Unsaved changes.
  virtual bool isDirty() const = 0;
  virtual void setDirty(bool dirty) = 0;
};

}  // namespace norvik::plotter

#include <QWidget>

namespace norvik::plotter {
// The screen document interface of a document widget, or nullptr for another kind of window.
inline IScreenDocument *screenDocument(QWidget *w) {
  return w ? dynamic_cast<IScreenDocument *>(w) : nullptr;
}
}  // namespace norvik::plotter
