/*
 * Tells the kinds of document window apart and passes the commands' calls on to the right one. The
 * caption, dirty and picture functions try the waveform interface first and then fall back to the
 * screen document or the plain window. The calls in the screen namespace go through plot(), which
 * turns the widget into the plotter class or throws. Nothing is kept here between calls, so the
 * window is looked up afresh each time.
 */
#include "host/commands/document_access.h"

#include "host/commands/form_helpers.h"
#include "host/plotter/document/screen_document.h"
#include "host/waveform/waveform_document.h"
#include "platform/automation/error.h"
#include "platform/automation/errors.h"

#include <QWidget>

#include "host/plotter/document/frm_options_plotter.h"
#include "host/plotter/document/frm_plotter.h"

namespace norvik::hostcmd {

DocKind kindOf(QWidget *window) {
  if (!window) return DocKind::None;
  if (waveform::waveformDocument(window)) return DocKind::Waveform;
  if (plotter::screenDocument(window)) return DocKind::Screen;
  return DocKind::Other;
}

QString captionOf(QWidget *window) {
  // No window gives an empty caption, which lets fillListBox ask for the active document's caption
  // without checking it first.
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

// A window of neither kind is passed over silently, whereas pictureOf throws for it.
void setDirtyOf(QWidget *window, bool dirty) {
  if (auto *w = waveform::waveformDocument(window))
    w->setDirty(dirty);
  else if (auto *s = plotter::screenDocument(window))
    s->setDirty(dirty);
}

namespace {
plotter::frmPlotter *plot(QWidget *doc) {
  // The cast gives null for a null widget as well as for one of another class, so both end in the
  // same error and callers can use the result unchecked.
  auto *p = qobject_cast<plotter::frmPlotter *>(doc);
  if (!p) throw ComError::runtime(rterr::kNoSuchMember);
  return p;
}
}  // namespace

QImage pictureOf(QWidget *window) {
  if (auto *w = waveform::waveformDocument(window)) return w->formPicture();
  if (auto *p = qobject_cast<plotter::frmPlotter *>(window)) return p->FormPicture();
  throw ComError::runtime(rterr::kNoSuchMember);
}

namespace screen {
bool loadFileBMP(QWidget *doc, const QString &path) { return plot(doc)->LoadFileBMP(path); }
bool loadFileHPG(QWidget *doc, const QString &path) { return plot(doc)->loadFileHpg(path); }
bool loadFileHGL(QWidget *doc, const QString &path) { return plot(doc)->loadFileHgl(path); }
bool saveToFile(QWidget *doc, const QString &path) { return plot(doc)->saveToFile(path); }
bool isHPGL2Picture(QWidget *doc) { return plot(doc)->isHPGL2Picture(); }
bool isBitMap(QWidget *doc) { return plot(doc)->isBitMap(); }
bool rubberBandActive(QWidget *doc) { return plot(doc)->isRubberBandShown(); }
bool canUndo(QWidget *doc) { return plot(doc)->canUndo(); }
void copyToClipboard(QWidget *doc, bool zoomIn) { plot(doc)->copyPicture(zoomIn); }
void paste(QWidget *doc) { plot(doc)->pasteToPlotter(); }
void undo(QWidget *doc) { plot(doc)->mnuUndo(); }
void refresh(QWidget *doc) { plot(doc)->RefreshPlotter(); }
void comments(QWidget *doc) { plot(doc)->mnuPopupComments(); }
void duplicate(QWidget *fromWidget, QWidget *toWidget) {
  // Both windows are resolved outside attempt, so a wrong one throws before anything has been read
  // or changed.
  plotter::frmPlotter *from = plot(fromWidget);
  plotter::frmPlotter *to = plot(toWidget);
  bool hpgl = false, bitmap = false;
  plotter::HPGL2CommandArray commands, overlay;
  QByteArray binary;
  QImage picture;
  QSize size;
  // Everything is read before the first write. A read that fails leaves its local at the default,
  // and the matching write below still hands that default to the target.
  attempt([&] { hpgl = from->isHPGL2Picture(); });
  attempt([&] { bitmap = from->isBitMap(); });
  attempt([&] { commands = from->HPGL2StringCommands(); });
  attempt([&] { binary = from->HPGL2BinaryData(); });
  attempt([&] { overlay = from->comments(); });
  // The size belongs to the enclosing widget when there is one, and to the document itself
  // otherwise; the target is resized by the same choice.
  attempt([&] { size = (from->parentWidget() ? from->parentWidget() : from)->size(); });
  attempt([&] { picture = from->PictureBMP(); });
  attempt([&] {
    // A default QSize is invalid, so a failed size read leaves the target's size as it is.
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
  // Checked after the document, so a wrong window is reported first even when the dialog is
  // missing too.
  if (!options) throw ComError::runtime(rterr::kObjectNotSet);
  // The document must be set before the dialog appears, so that the dialog opens on this one.
  options->setEditedDocument(p);
  options->showOnTab(0);
}
}  // namespace screen

}  // namespace norvik::hostcmd
