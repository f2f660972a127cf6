/*
 * Shows local HTML pages and plain text in one reused browser widget. Both ways of showing a file
 * first check that it can be read, then set wrapping and font for their kind of content, load it,
 * set the window title and bring the window forward. On an unreadable file they log a warning and
 * return false before touching the browser, so the caller can tell the user.
 */
#include "host/commands/help_viewer.h"

#include "host/commands/log.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace norvik::hostcmd {

HelpViewer::HelpViewer(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmHelpViewer"));
  setModal(false);
  setSizeGripEnabled(true);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("txtHelp"));
  // Pages of the guide open here; links to the web go to the desktop's browser.
  browser_->setOpenExternalLinks(true);
  // Following a link changes the page without going through showPage, so the title is taken from
  // this signal. A page without a title leaves the window title alone.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    if (!title.isEmpty()) setWindowTitle(title);
  });
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("cmdClose"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(browser_, 1);
  layout->addWidget(buttons);
  resize(760, 620);
}

// The lookup depends on the object name set in the constructor and on direct parentage. If either
// changed, each call would create another viewer.
HelpViewer *HelpViewer::of(QWidget *mainWindow) {
  if (auto *v = mainWindow->findChild<HelpViewer *>(QStringLiteral("frmHelpViewer"),
                                                    Qt::FindDirectChildrenOnly))
    return v;
  auto *v = new HelpViewer(mainWindow);
  v->setWindowFlag(Qt::Window);
  return v;
}

bool HelpViewer::showPage(const QString &path) {
  if (!QFileInfo(path).isReadable()) {
    qCWarning(lcHost) << "help viewer: cannot read" << path;
    return false;
  }
  // The browser may still have the unwrapped, fixed-width setup that showText gives it.
  browser_->setLineWrapMode(QTextEdit::WidgetWidth);
  browser_->document()->setDefaultFont(font());
  const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  // The page shown before the read-me is loaded again: the browser skips a source it already has.
  if (browser_->source() == url)
    browser_->reload();
  else
    browser_->setSource(url, QTextDocument::HtmlResource);
  // The signal handler ignores an empty title, so without this line the window would keep the
  // title of the previous content.
  if (browser_->documentTitle().isEmpty()) setWindowTitle(QFileInfo(path).fileName());
  bringUp();
  return true;
}

bool HelpViewer::showText(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    qCWarning(lcHost) << "help viewer: cannot read" << path << f.errorString();
    return false;
  }
  // The read-me is laid out in columns for a fixed-width font, without wrapping.
  browser_->clear();
  browser_->setLineWrapMode(QTextEdit::NoWrap);
  browser_->document()->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  browser_->setPlainText(QString::fromUtf8(f.readAll()));
  setWindowTitle(QFileInfo(path).fileName());
  bringUp();
  return true;
}

// show() does not bring a window forward that is already visible behind others, hence the other
// two calls.
void HelpViewer::bringUp() {
  show();
  raise();
  activateWindow();
}

}  // namespace norvik::hostcmd
