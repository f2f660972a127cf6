#pragma once
// The program's own viewer for the user guide and the read-me, used when the desktop has no
// program to open them with. One per main window (object name "frmHelpViewer"), modeless.
#include <QDialog>

class QTextBrowser;

namespace norvik::hostcmd {

class HelpViewer : public QDialog {
  Q_OBJECT
 public:
  explicit HelpViewer(QWidget *parent = nullptr);
  // The main window's viewer, created on first use.
  static HelpViewer *of(QWidget *mainWindow);

  // Shows a local HTML page with its pictures and links; false when it cannot be read.
  bool showPage(const QString &path);
  // Shows a local text file as it is, in a fixed-width font; false when it cannot be read.
  bool showText(const QString &path);

  QTextBrowser *browser() const { return browser_; }

 private:
  void bringUp();

  QTextBrowser *browser_ = nullptr;
};

}  // namespace norvik::hostcmd
