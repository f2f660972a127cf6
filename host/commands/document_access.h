#pragma once
// How the commands reach the two kinds of documents: waveform documents through their
// interface, screen documents through the plotter document class when the program has it.
// Every screen call throws ComError 438 when the window is no screen document (or the program
// was built without them), so that callers skip the step as for a missing member.
#include "host/commands/command_rules.h"

#include <QImage>
#include <QString>

class QWidget;

namespace norvik::plotter {
class frmOptionsPlotter;
}

namespace norvik::hostcmd {

DocKind kindOf(QWidget *window);
QString captionOf(QWidget *window);
void setCaptionOf(QWidget *window, const QString &caption);
void setDirtyOf(QWidget *window, bool dirty);
// The document's current picture (for printing).
QImage pictureOf(QWidget *window);

namespace screen {
bool loadFileBMP(QWidget *doc, const QString &path);
bool loadFileHPG(QWidget *doc, const QString &path);
bool loadFileHGL(QWidget *doc, const QString &path);
bool saveToFile(QWidget *doc, const QString &path);
bool isHPGL2Picture(QWidget *doc);
bool isBitMap(QWidget *doc);
bool rubberBandActive(QWidget *doc);
bool canUndo(QWidget *doc);
void copyToClipboard(QWidget *doc, bool zoomIn);
void paste(QWidget *doc);
void undo(QWidget *doc);
void refresh(QWidget *doc);
void comments(QWidget *doc);
// Copies the drawing, its comments, size and picture of `from` into `to`, each step on its own.
void duplicate(QWidget *from, QWidget *to);
// Hands the document to the plotter options dialog and shows its Appearance tab.
void showOptions(QWidget *doc, plotter::frmOptionsPlotter *options);
}  // namespace screen

}  // namespace norvik::hostcmd
