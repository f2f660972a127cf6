#include "host/commands/document_access.h"

#include "host/commands/form_helpers.h"
#include "host/shell/screen_document.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/error.h"

#include <QWidget>

#ifdef NORVIK_COMMANDS_SCREEN_DOCUMENT
#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/frm_plotter.h"
#endif

namespace norvik::hostcmd {

DocKind kindOf(QWidget *window) {
  if (!window) return DocKind::None;
  if (waveform::waveformDocument(window)) return DocKind::Waveform;
  if (host::screenDocument(window)) return DocKind::Screen;
  return DocKind::Other;
}

QString captionOf(QWidget *window) {
  if (!window) return {};
  if (auto *w = waveform::waveformDocument(window)) return w->caption();
  return window->windowTitle();
}

void setCaptionOf(QWidget *window, const QString &caption) {
  if (!window) return;
  if (auto *w = waveform::waveformDocument(window))
    w->setCaption(caption);
  else
    window->setWindowTitle(caption);
}

void setDirtyOf(QWidget *window, bool dirty) {
  if (auto *w = waveform::waveformDocument(window))
    w->setDirty(dirty);
  else if (auto *s = host::screenDocument(window))
    s->setDirty(dirty);
}

#ifdef NORVIK_COMMANDS_SCREEN_DOCUMENT
namespace {
plotter::frmPlotter *plot(QWidget *doc) {
  auto *p = qobject_cast<plotter::frmPlotter *>(doc);
  if (!p) throw ComError::runtime(438);
  return p;
}
}  // namespace

QImage pictureOf(QWidget *window) {
  if (auto *w = waveform::waveformDocument(window)) return w->formPicture();
  if (auto *p = qobject_cast<plotter::frmPlotter *>(window)) return p->FormPicture();
  throw ComError::runtime(438);
}

namespace screen {
bool loadFileBMP(QWidget *doc, const QString &path) { return plot(doc)->LoadFileBMP(path); }
bool loadFileHPG(QWidget *doc, const QString &path) { return plot(doc)->LoadFileHPG(path); }
bool loadFileHGL(QWidget *doc, const QString &path) { return plot(doc)->LoadFileHGL(path); }
bool saveToFile(QWidget *doc, const QString &path) { return plot(doc)->saveToFile(path); }
bool isHPGL2Picture(QWidget *doc) { return plot(doc)->isHPGL2Picture(); }
bool isBitMap(QWidget *doc) { return plot(doc)->isBitMap(); }
bool rubberBandActive(QWidget *doc) { return plot(doc)->RubberBandActive(); }
bool canUndo(QWidget *doc) { return plot(doc)->canUndo(); }
void copyToClipboard(QWidget *doc, bool zoomIn) { plot(doc)->CopyToClipboard(zoomIn); }
void paste(QWidget *doc) { plot(doc)->PasteToPlotter(); }
void undo(QWidget *doc) { plot(doc)->mnuUndo(); }
void refresh(QWidget *doc) { plot(doc)->RefreshPlotter(); }
void comments(QWidget *doc) { plot(doc)->mnuPopupComments(); }
void duplicate(QWidget *fromWidget, QWidget *toWidget) {
  plotter::frmPlotter *from = plot(fromWidget);
  plotter::frmPlotter *to = plot(toWidget);
  bool hpgl = false, bitmap = false;
  plotter::HPGL2CommandArray commands, overlay;
  QByteArray binary;
  QImage picture;
  QSize size;
  attempt([&] { hpgl = from->isHPGL2Picture(); });
  attempt([&] { bitmap = from->isBitMap(); });
  attempt([&] { commands = from->HPGL2StringCommands(); });
  attempt([&] { binary = from->HPGL2BinaryData(); });
  attempt([&] { overlay = from->comments(); });
  attempt([&] { size = (from->parentWidget() ? from->parentWidget() : from)->size(); });
  attempt([&] { picture = from->PictureBMP(); });
  attempt([&] {
    if (size.isValid()) (to->parentWidget() ? to->parentWidget() : to)->resize(size);
  });
  attempt([&] { to->setHPGL2StringCommands(commands); });
  attempt([&] { to->setHPGL2BinaryData(binary); });
  attempt([&] { to->setComments(overlay); });
  attempt([&] { to->setPictureBMP(picture); });
  attempt([&] { to->setIsHPGL2Picture(hpgl); });
  attempt([&] { to->setIsBitMap(bitmap); });
}
void showOptions(QWidget *doc, plotter::frmOptionsPlotter *options) {
  plotter::frmPlotter *p = plot(doc);
  if (!options) throw ComError::runtime(91);
  options->setActiveDocument(p);
  options->ShowOptions(0);
}
}  // namespace screen

#else  // built without screen documents

QImage pictureOf(QWidget *window) {
  if (auto *w = waveform::waveformDocument(window)) return w->formPicture();
  throw ComError::runtime(438);
}

namespace screen {
namespace {
[[noreturn]] void missing() { throw ComError::runtime(438); }
}  // namespace
bool loadFileBMP(QWidget *doc, const QString &path) {
  if (auto *s = host::screenDocument(doc)) return s->loadFileBMP(path);
  missing();
}
bool loadFileHPG(QWidget *, const QString &) { missing(); }
bool loadFileHGL(QWidget *, const QString &) { missing(); }
bool saveToFile(QWidget *, const QString &) { missing(); }
bool isHPGL2Picture(QWidget *) { missing(); }
bool isBitMap(QWidget *) { missing(); }
bool rubberBandActive(QWidget *) { missing(); }
bool canUndo(QWidget *) { missing(); }
void copyToClipboard(QWidget *, bool) { missing(); }
void paste(QWidget *) { missing(); }
void undo(QWidget *) { missing(); }
void refresh(QWidget *doc) {
  if (auto *s = host::screenDocument(doc)) return s->refreshPlotter();
  missing();
}
void comments(QWidget *) { missing(); }
void duplicate(QWidget *, QWidget *) { missing(); }
void showOptions(QWidget *, plotter::frmOptionsPlotter *) { missing(); }
}  // namespace screen
#endif

}  // namespace norvik::hostcmd
