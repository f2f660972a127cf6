/*
 * Builds the host's main window around an MDI area and ties menus, toolbar, settings, add-ins and
 * documents together. The constructor creates the widgets first and then runs load, which
 * localizes them, fills the Instrument menu from the add-in manager and restores the saved
 * geometry. Menu entries are found again by object name, so other code triggers or enables them
 * without holding pointers. New documents pass through addDocument, which places, shows and
 * announces them. Choosing an Instrument entry leads to the capture dispatch. Closing asks the
 * documents first, and only then does unload save the settings and release the manager.
 */
#include "host/shell/main_window.h"
#include "host/shell/log.h"
#include "platform/automation/errors.h"

#include "host/shell/capture_dispatch.h"
#include "platform/automation/attempt.h"

#include "host/shell/dialogs.h"
#include "host/shell/localize.h"
#include "host/plotter/document/screen_document.h"
#include "host/shell/settings_keys.h"
#include "host/shell/string_table.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/components/components.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/pointers.h"
#include "platform/ui/ui.h"
#include "shared/error_handler.h"
#include "shared/stopwatch.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUuid>
#include <QWindow>

#include <cmath>
#include <limits>

// The toolbar pictures live in a resource of this static library; the linker keeps them only
// when something refers to them.
static void initToolbarResources() { Q_INIT_RESOURCE(toolbar); }

namespace norvik::host {

namespace {

using ui::kDefaultPointer;
using ui::kHourglass;

// Used by load only when the environment supplies no createSerialIO function.
const QUuid kSerialIOClsid(QStringLiteral("{AFF8D8DB-CE0D-11D3-98BB-00108301CB39}"));

QString title() { return QString::fromLatin1(kProgramTitle); }

// The waveform document interface of a document widget, or nullptr.
waveform::IWaveformDocument *chartDocument(QWidget *w) {
  // A cross-cast from the widget to an interface that QWidget knows nothing of; it needs the
  // run-time type, and a null widget gives nullptr.
  return dynamic_cast<waveform::IWaveformDocument *>(w);
}

}  // namespace

// The Instrument menu's entries as a control array over a QMenu.
class InstrumentMenu : public MenuControlArray {
 public:
  // Entry 0 exists as soon as the object does, so entries added later start at index 1. Both
  // members are set before load runs, because load uses them.
  InstrumentMenu(QMenu *menu, std::function<void(int)> chosen)
      : menu_(menu), chosen_(std::move(chosen)) {
    load();
    entries_[0]->setText(QStringLiteral("Add-ins"));
  }
  int count() const override { return int(entries_.size()); }
  void load() override {
    // The count before the append is the new entry's index. It is captured by the handler below,
    // so entries must keep their position for the life of the menu.
    const int index = count();
    auto *a = new QAction(menu_);
    a->setObjectName(QStringLiteral("mnuInstrumentAddIn"));
    a->setProperty("index", index);
    a->setCheckable(true);
    menu_->addAction(a);
    // The lambda holds this object's address while the connection belongs to the menu, so this
    // object must live as long as entries can still be triggered.
    QObject::connect(a, &QAction::triggered, menu_, [this, index] { chosen_(index); });
    entries_.push_back(a);
  }
  void setCaption(int index, const QString &caption) override {
    // The caption "-" makes a separator (drawn as a line, without text).
    QAction *a = entries_.at(index);
    // The flag is set both ways, so an entry that was a separator becomes a normal one again when
    // it gets another caption.
    const bool separator = caption == QLatin1String("-");
    a->setSeparator(separator);
    a->setText(separator ? QString() : caption);
  }
  void setVisible(int index, bool visible) override { entries_.at(index)->setVisible(visible); }
  QAction *at(int index) const { return entries_.at(index); }
  const std::vector<QAction *> &entries() const { return entries_; }

 private:
  QMenu *menu_;
  std::function<void(int)> chosen_;
  std::vector<QAction *> entries_;
};

// ---------------------------------------------------------------------------------------------
// Construction, load, unload

MainWindow::MainWindow(HostEnvironment env, QWidget *parent)
    : QMainWindow(parent),
      env_(std::move(env)),
      capture_(std::make_unique<CaptureDispatch>(*this)) {
  // Filled in before load runs, since load passes this folder to the add-in manager and the error
  // handler.
  if (env_.programDir.isEmpty()) env_.programDir = QCoreApplication::applicationDirPath();
  initToolbarResources();
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(title());
  // The add-ins' dialogs have no owner: they open over this window.
  ui::placeOwnerlessDialogs();
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));

  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MDIClient"));
  mdi_->setBackground(QColor(0x80, 0x80, 0x80));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);

  buildMenus();
  buildToolBar();

  QStatusBar *sb = statusBar();
  sb->setObjectName(QStringLiteral("sbStatusBar"));
  statusPanel_ = new QLabel(sb);
  statusPanel_->setObjectName(QStringLiteral("sbStatusBarPanel1"));
  statusPanel_->setMinimumWidth(200);
  sb->addWidget(statusPanel_, 1);

  // Comes last: it localizes the menus and toolbar built above and fills the Instrument menu that
  // buildMenus created.
  load();
}

MainWindow::~MainWindow() {
  // A window destroyed without having been closed still saves its settings here; after an accepted
  // close the flag prevents a second run.
  if (!unloaded_) unload();
  // Teardown: the add-in manager, then the error handler (its last log record).
  mgr_.reset();
  errorHandler_.reset();
  // Documents go before the add-in objects and the serial session object.
  delete mdi_;
  // activeDocument and documents test this pointer, so calls during the rest of the teardown get
  // an empty answer.
  mdi_ = nullptr;
  capture_->releaseAddIns();
  serialIO_ = {};
}

// Makes a menu in the menu bar, or a submenu when a parent is given. Its caption starts as the
// string id in digits, for example "1000", and the same digits go into the tag from which the text
// is localized.
QMenu *MainWindow::addMenu(QMenu *parent, const char *objectName, int stringId) {
  QMenu *m = parent ? parent->addMenu(QString::number(stringId))
                    : menuBar()->addMenu(QString::number(stringId));
  m->setObjectName(QString::fromLatin1(objectName));
  // The menu and its action are separate objects. Giving both the same name lets menuNamed find
  // the one and menuAction the other.
  m->menuAction()->setObjectName(QString::fromLatin1(objectName));
  m->menuAction()->setProperty(kTagProperty, QString::number(stringId));
  return m;
}

// Adds one entry whose caption and tag are the string id in digits. An entry created hidden still
// exists under its object name, so menuAction can find it and it can be shown later.
QAction *MainWindow::addEntry(QMenu *menu, const char *objectName, int stringId, bool visible,
                              const QKeySequence &shortcut) {
  QAction *a = menu->addAction(QString::number(stringId));
  a->setObjectName(QString::fromLatin1(objectName));
  a->setProperty(kTagProperty, QString::number(stringId));
  if (!shortcut.isEmpty()) a->setShortcut(shortcut);
  a->setVisible(visible);
  return a;
}

void MainWindow::buildMenus() {
  // The design captions are string ids; localizeTexts replaces them while the window loads.
  QMenu *file = addMenu(nullptr, "mnuFile", 1000);
  addEntry(file, "mnuFileNew", 1001, false, QKeySequence(Qt::CTRL | Qt::Key_N));
  addEntry(file, "mnuFileOpen", 1002, true, QKeySequence(Qt::CTRL | Qt::Key_O));
  addEntry(file, "mnuFileClose", 1003);
  file->addSeparator();
  addEntry(file, "mnuFileSave", 1004);
  addEntry(file, "mnuFileSaveAs", 1005);
  addEntry(file, "mnuFileSaveAll", 1006);
  file->addSeparator();
  addEntry(file, "mnuFileSaveAsQVB", 1149);
  file->addSeparator();
  addEntry(file, "mnufilePrintPreview", 1130);
  addEntry(file, "mnufilePrint", 1131);
  file->addSeparator();
  QAction *exit = addEntry(file, "mnuFileExit", 1007);
  // Exit goes through close() and therefore closeEvent, so a running capture or an unsaved
  // document can hold it back just as with the title bar's button.
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu *edit = addMenu(nullptr, "mnuEdit", 1008);
  addEntry(edit, "mnuEditUndo", 1133, true, QKeySequence(Qt::CTRL | Qt::Key_Z));
  addEntry(edit, "mnuEditCopy", 1135, true, QKeySequence(Qt::CTRL | Qt::Key_C));
  addEntry(edit, "mnuEditPaste", 1136, false, QKeySequence(Qt::CTRL | Qt::Key_V));
  edit->addSeparator();
  addEntry(edit, "mnuEditDuplicatePlotter", 1137);

  QMenu *view = addMenu(nullptr, "mnuView", 1010);
  QAction *toolbar = addEntry(view, "mnuViewToolbar", 1011);
  toolbar->setCheckable(true);
  toolbar->setChecked(true);
  QAction *status = addEntry(view, "mnuViewStatusBar", 1012);
  status->setCheckable(true);
  status->setChecked(true);
  QAction *welcome = addEntry(view, "mnuShowWelcomeMsg", 1013);
  welcome->setCheckable(true);
  welcome->setChecked(true);
  view->addSeparator();
  addEntry(view, "mnuViewRefresh", 1140);
  addEntry(view, "mnuViewOptions", 1015);

  instrumentsMenu_ = addMenu(nullptr, "mnuInstruments", 1014);
  // Needs the menu made just above, and must exist before load, which adds the add-ins to it.
  instrumentMenu_ = std::make_unique<InstrumentMenu>(
      instrumentsMenu_, [this](int index) { instrumentEntryChosen(index); });

  QMenu *window = addMenu(nullptr, "mnuWindows", 1124);
  addEntry(window, "mnuWindowTileHorizontal", 1125);
  addEntry(window, "mnuWindowTileVertical", 1126);
  addEntry(window, "mnuWindowCascade", 1127);
  // Below the entries, the open documents; rebuilt each time the menu opens.
  connect(window, &QMenu::aboutToShow, this, &MainWindow::listDocumentsInWindowMenu);

  QMenu *help = addMenu(nullptr, "mnuHelp", 1016);
  addEntry(help, "mnuHelpContents", 1017);
  addEntry(help, "mnuHelpSearchForHelpOn", 1018);
  addEntry(help, "mnuHelpReadMe", 1039);
  help->addSeparator();
  QAction *about = addEntry(help, "mnuHelpAbout", 1019);
  connect(about, &QAction::triggered, this, [this] {
    // The error handler is looked up at the click, not when the menu is built: at that time load
    // has not created it yet. It is null if its creation failed.
    frmAbout box(errorHandler_.get(), this);
    ui::services().runModal(box);
  });

  // Popup menus the documents open on a right click; not in the menu bar.
  auto *chart = new QMenu(QStringLiteral("Chart Popup"), this);
  chart->setObjectName(QStringLiteral("mnuChartPopup"));
  addEntry(chart, "mnuChartPopupCopy", 1143);
  addEntry(chart, "mnuChartPopupPrint", 1145);
  addEntry(chart, "mnuChartPopupPrintDialog", 1146, false);

  auto *plot = new QMenu(QStringLiteral("PlotterPopup"), this);
  plot->setObjectName(QStringLiteral("mnuPlotPopup"));
  QAction *refresh = plot->addAction(QStringLiteral("Refresh"));
  refresh->setObjectName(QStringLiteral("mnuPlotPopupRefresh"));
  addEntry(plot, "mnuPlotPopupComments", 1142);
  addEntry(plot, "mnuPlotPopupCopy", 1143);
  addEntry(plot, "mnuPlotPopupZoom", 1144);
  addEntry(plot, "mnuPlotPopupPrint", 1145);
  addEntry(plot, "mnuPlotPopupPrintDialog", 1146);
}

void MainWindow::buildToolBar() {
  toolBar_ = addToolBar(QStringLiteral("Toolbar"));
  toolBar_->setObjectName(QStringLiteral("tbToolBar"));
  toolBar_->setProperty(kTagProperty,
                        QStringLiteral("tbToolBar"));  // its buttons' tool tips hold ids
  toolBar_->setIconSize(QSize(24, 24));
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolBar_->setMovable(false);
  struct Button {
    const char *key;
    const char *text;
    const char *toolTip;  // a string id, or a plain text where that row would not fit
    const char *icon;     // picture in the toolbar resources
  };
  const Button buttons[] = {
      {"Open", "Open", "1021", "open"},
      {"Save", "Save", "1022", "save"},
      {"Print", "Print", "1145", "print"},
      {nullptr, nullptr, nullptr, nullptr},
      {"Duplicate", "Make duplicate", "Make duplicate", "duplicate"},
      {"Copy", "Copy", "1023", "copy"},
      {nullptr, nullptr, nullptr, nullptr},
      {"Get Data", "Get Data", "1025", "getdata"},
      {"Refresh", "Refresh", "Refresh", "refresh"},
  };
  for (const Button &b : buttons) {
    // A row without a key stands for a separator.
    if (!b.key) {
      toolBar_->addSeparator();
      continue;
    }
    const QString key = QString::fromLatin1(b.key);
    const QIcon icon(QStringLiteral(":/toolbar/") + QLatin1String(b.icon) + QStringLiteral(".png"));
    QAction *a = toolBar_->addAction(icon, QString::fromLatin1(b.text));
    // The spaces are removed from a copy, so "Get Data" gives the object name "tbButtonGetData"
    // while the key property keeps "Get Data", the form toolButton compares with.
    a->setObjectName(QStringLiteral("tbButton") + QString(key).remove(QLatin1Char(' ')));
    a->setProperty("key", key);
    a->setToolTip(QString::fromLatin1(b.toolTip));
  }
}

// Runs the start-up steps in a fixed order. Most steps sit in an attempt of their own, so a
// failure in one leaves its result at the default and the next steps still run. The menu must be
// filled before the saved entry is checked and before loadWindowSettings hides entries by their
// captions.
void MainWindow::load() {
  // The saved menu index (a value that is no number leaves 0).
  int savedIndex = 0;
  attempt([&] {
    // The default "-1" means that no entry was checked, which the range test further down skips.
    const QString text = settings::getSetting(appKey(), settingsSection(), kInstrumentMenuValue,
                                              QStringLiteral("-1"));
    auto d = rt::parseNumber(text);
    if (!d) throw ComError::runtime(rterr::kTypeMismatch);
    auto l = rt::toLong(*d);
    if (!l) throw ComError::runtime(rterr::kOverflow);
    savedIndex = *l;
  });
  // The menus carry their string ids as tags (set when they were built); localize.
  localizeTexts(this);
  // The add-in manager scans the add-in folder; the Instrument menu is built from it.
  attempt([&] {
    CNorvikSatelliteMgr::Environment e;
    e.programDir = env_.programDir;
    e.regsvrPath = env_.regsvrPath;
    e.create = env_.createAddIn;
    e.registerModule = env_.registerModule;
    mgr_ = std::make_unique<CNorvikSatelliteMgr>(std::move(e));
  });
  attempt([&] {
    // The manager is null when its creation failed; the menu then keeps just its first entry.
    if (mgr_) mgr_->createInstrumentMenu(*instrumentMenu_);
  });
  // Check the saved entry.
  attempt([&] {
    // The add-ins may have changed since the index was saved. With three entries, a saved 5 is
    // ignored rather than passed to at(), which would throw.
    if (savedIndex >= 0 && savedIndex < instrumentMenu_->count() &&
        !instrumentMenu_->at(savedIndex)->isSeparator())
      instrumentMenu_->at(savedIndex)->setChecked(true);
  });
  // Position and hidden entries.
  loadWindowSettings();
  // The global error handler.
  attempt([&] {
    // The lookup captures nothing, so it does not depend on this window's lifetime. It is set
    // before the handler is constructed.
    CErrorHandler::setMessageLookup([](int32_t id) { return findResString(id); });
    CErrorHandler::Options options;
    options.programTitle = title();
    options.programFolder = env_.programDir;
    errorHandler_ = std::make_unique<CErrorHandler>(options);
  });
  // The serial session object of the I/O library, held without use.
  attempt([&] {
    if (env_.createSerialIO)
      serialIO_ = env_.createSerialIO();
    else
      serialIO_ = components::createObject(kSerialIOClsid);
  });
  // Support logging stays off until the user turns it on.
  attempt([&] {
    // The handler is null if its creation above failed.
    if (errorHandler_) errorHandler_->saveLogToFile(false);
  });
}

// Saves the settings, closes the owned dialogs and releases the add-in manager. The manager must
// go last, because saveWindowSettings asks it for the captions of the hidden entries.
void MainWindow::unload() {
  // Set before the work starts, so that closeEvent and the destructor together run this once.
  unloaded_ = true;
  attempt([&] { saveWindowSettings(); });
  attempt([&] {
    // Stays -1 when nothing is checked; load reads that back as no selection. Of several checked
    // entries the lowest index is saved.
    int checked = -1;
    const auto &entries = instrumentMenu_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]->isChecked()) {
        checked = int(i);
        break;
      }
    }
    settings::saveSetting(appKey(), settingsSection(), kInstrumentMenuValue,
                          QString::number(checked));
  });
  // The dialogs the window owns, in this order.
  for (const char *name :
       {"frmOptionsPlotter", "frmPrintPreview", "frmMenuSelection", "frmWaiting"}) {
    attempt([&] {
      // Only direct children of the window are searched, so a widget of the same name deeper
      // inside a document is left alone. A dialog that was not created is skipped.
      if (auto *w = findChild<QWidget *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
        w->close();
        // Deletion is left to the event loop, so a dialog that still has events in progress is not
        // destroyed underneath them.
        w->deleteLater();
      }
    });
  }
  mgr_.reset();
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // A capture or delivery in progress finishes first.
  if (capture_->running()) {
    event->ignore();
    return;
  }
  // The documents close first, each asking to save its changes; one that stays open keeps
  // the window open.
  mdi_->closeAllSubWindows();
  // Closed subwindows can remain in this list until their deferred deletion, so visibility, not an
  // empty list, tells whether a document refused to close.
  for (QMdiSubWindow *sub : mdi_->subWindowList()) {
    if (sub->isVisible()) {
      event->ignore();
      return;
    }
  }
  if (!unloaded_) unload();
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Settings

bool MainWindow::containsAny(const QString &text, const QStringList &names) {
  // Matches parts of the text without regard to case, so the name "scope" matches the text
  // "Oscilloscope".
  for (const QString &name : names) {
    // Each text contains the empty string, so an empty name would match them all. Such names do
    // occur: the saved list "A,B," splits into "A", "B" and "".
    if (name.isEmpty()) continue;
    if (text.contains(name, Qt::CaseInsensitive)) return true;
  }
  return false;
}

// Stores the captions of the hidden Instrument entries, then the window's state, position and
// size. Needs the add-in manager, so it must run before unload releases it.
void MainWindow::saveWindowSettings() {
  attempt([&] {
    QString list;
    const auto &entries = instrumentMenu_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      // Only hidden entries are listed. Two of them with captions A and B give "A,B,", with a
      // comma after the last one as well.
      if (entries[i]->isVisible()) continue;
      // An attempt for each entry, so one whose caption cannot be found is left out without losing
      // the rest of the list.
      attempt([&] {
        list += mgr_->menuCaption(mgr_->getIndexFromGroupSatelliteList(int(i))) + QLatin1Char(',');
      });
    }
    while (list.endsWith(QLatin1Char(' '))) list.chop(1);
    settings::saveSetting(appKey(), kMenuSelectionSection, kMenuListValue, list);
  });
  // A minimized window has no useful position, so the values saved earlier stay in place. The list
  // of hidden entries has been written by now.
  if (isMinimized()) return;
  // The position of the frame and the size of the window inside it, as move() and resize() take
  // them; of the normal window when it is maximized, which is saved as a state of its own.
  const bool maximized = isMaximized();
  // normalGeometry can be invalid when no normal size is known; the current position and size are
  // then used instead.
  const bool normalKnown = maximized && normalGeometry().isValid();
  // normalGeometry excludes the frame, while move() counts from the frame's corner, so the frame's
  // offset is subtracted. With geometry() at (8, 31) and pos() at (0, 0) the offset is (8, 31),
  // and a normal corner of (108, 131) is saved as (100, 100).
  const QPoint at =
      normalKnown ? normalGeometry().topLeft() - (geometry().topLeft() - pos()) : pos();
  const QSize size = normalKnown ? normalGeometry().size() : this->size();
  attempt([&] {
    settings::saveSetting(appKey(), settingsSection(), kMainMaximizedValue,
                          maximized ? QStringLiteral("True") : QStringLiteral("False"));
  });
  // Positions and sizes are stored in twips, rounded to whole numbers; loadWindowSettings converts
  // them back to pixels.
  const struct {
    const char *name;
    double value;
  } values[] = {
      {"MainLeft", ui::pixelsToTwipsX(at.x())},
      {"MainTop", ui::pixelsToTwipsY(at.y())},
      {"MainWidth", ui::pixelsToTwipsX(size.width())},
      {"MainHeight", ui::pixelsToTwipsY(size.height())},
  };
  for (const auto &v : values) {
    // Each value is written on its own, so a failure with one does not stop the others.
    attempt([&] {
      settings::saveSetting(appKey(), settingsSection(), QString::fromLatin1(v.name),
                            QString::number(std::lround(v.value)));
    });
  }
}

// Hides the Instrument entries named in the saved list, then places the window. The menu must be
// complete by then, since entries are recognised by their captions.
void MainWindow::loadWindowSettings() {
  attempt([&] {
    const QString list = settings::getSetting(appKey(), kMenuSelectionSection, kMenuListValue);
    // A list of fewer than four characters is taken as empty, and the entries keep their present
    // visibility.
    if (list.size() < 4) return;
    const QStringList names = list.split(QLatin1Char(','));
    for (QAction *entry : instrumentMenu_->entries()) {
      // Sets the visibility both ways, so a second call shows entries again that are no longer
      // listed. Separators have no text and so match no name.
      entry->setVisible(!containsAny(entry->text(), names));
    }
  });
  // Reads one number and hands it to apply. The default goes through the same text parsing as a
  // saved value. If the text is no number or exceeds the range of a single, apply is not called
  // and the caller's variable keeps its value.
  auto read = [&](const char *name, double def, auto apply) {
    attempt([&] {
      const QString text = settings::getSetting(appKey(), settingsSection(),
                                                QString::fromLatin1(name), QString::number(def));
      auto d = rt::parseNumber(text);
      if (!d) throw ComError::runtime(rterr::kTypeMismatch);
      auto s = rt::toSingle(*d);
      if (!s) throw ComError::runtime(rterr::kOverflow);
      apply(double(*s));
    });
  };
  const QString section = settingsSection();
  // A first start has no position saved at all.
  bool firstStart = true;
  for (const char *name : {"MainLeft", "MainTop", "MainWidth", "MainHeight"})
    if (!settings::getSetting(appKey(), section, QString::fromLatin1(name)).isEmpty())
      firstStart = false;
  const QScreen *screen = QGuiApplication::primaryScreen();
  // The fixed rectangle stands in when there is no primary screen.
  const QRect desk = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // One saved value of the four is enough to take the other branch, where the missing ones get
  // their defaults.
  if (firstStart) {
    // No size saved yet: a window in which the toolbar and a document fit, centred on the screen.
    const QSize size = QSize(1100, 780).boundedTo(desk.size() * 95 / 100);
    resize(size);
    move(desk.center() - QPoint(size.width() / 2, size.height() / 2));
  } else {
    // The current geometry is the fallback for a value that cannot be read.
    int left = pos().x(), top = pos().y(), width = size().width(), height = size().height();
    read("MainLeft", 1000, [&](double v) { left = int(std::lround(ui::twipsToPixelsX(v))); });
    read("MainTop", 1000, [&](double v) { top = int(std::lround(ui::twipsToPixelsY(v))); });
    // At least one pixel, so that a saved zero or negative size still gives a valid window.
    read("MainWidth", 6500,
         [&](double v) { width = std::max(1, int(std::lround(ui::twipsToPixelsX(v)))); });
    read("MainHeight", 6500,
         [&](double v) { height = std::max(1, int(std::lround(ui::twipsToPixelsY(v)))); });
    move(left, top);
    resize(width, height);
  }
  attempt([&] {
    // Applied after move and resize, so that the saved position and size become the normal
    // geometry to which the window returns. A text that is no truth value leaves the window
    // normal.
    const auto maximized = rt::parseBool(
        settings::getSetting(appKey(), section, kMainMaximizedValue, QStringLiteral("False")));
    if (maximized && *maximized) setWindowState(windowState() | Qt::WindowMaximized);
  });
}

// ---------------------------------------------------------------------------------------------
// Documents

QRect MainWindow::cascadeGeometry(int position, const QSize &minimum) const {
  // Computes the rectangle for one place of a cascade without touching a window. The minimum may
  // be an invalid size, such as that of a document without a size hint, because the larger of it
  // and three fifths of the area is taken.
  const QRect area = mdi_->viewport()->rect();
  // A good part of the area, or more when the document asks for it, never more than the area.
  const int width = std::min(area.width(), std::max(minimum.width(), area.width() * 3 / 5));
  const int height = std::min(area.height(), std::max(minimum.height(), area.height() * 3 / 5));
  // Each window one title bar lower and to the right; back at the top left before a window
  // would leave the area.
  const int step =
      std::max(8, mdi_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, mdi_));
  // The number of places before the cascade starts again. An area of 1000 by 700 gives windows of
  // 600 by 420; with a step of 24 there is room for min(400 / 24, 280 / 24) = 11 steps, so 12
  // places. Where no step fits, one place remains, which also keeps the remainder below from
  // dividing by zero.
  const int places =
      1 + std::max(0, std::min((area.width() - width) / step, (area.height() - height) / step));
  // With 12 places, position 12 returns to offset 0 and position 13 to one step. A negative
  // position counts as 0.
  const int offset = (std::max(0, position) % places) * step;
  return QRect(area.left() + offset, area.top() + offset, width, height);
}

void MainWindow::cascadeDocuments() {
  // Remembered first, because raising and resizing the others can change the front window.
  QMdiSubWindow *active = mdi_->activeSubWindow();
  int position = 0;
  for (QMdiSubWindow *sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    // Hidden and minimized windows are passed over and use up no place, so the cascade has no
    // gaps.
    if (!sub->isVisible() || sub->isMinimized()) continue;
    // A maximized document must return to its normal state before the new rectangle can take
    // effect.
    sub->showNormal();
    const QSize minimum = sub->widget() ? sub->widget()->minimumSizeHint() : QSize();
    sub->setGeometry(cascadeGeometry(position++, minimum.expandedTo(sub->minimumSizeHint())));
    sub->raise();
  }
  // Each document was raised over the one before: the active one goes back to the front.
  if (active) {
    active->raise();
    mdi_->setActiveSubWindow(active);
  }
}

void MainWindow::listDocumentsInWindowMenu() {
  QMenu *menu = menuNamed(QStringLiteral("mnuWindows"));
  if (!menu) return;
  // Removes the entries of the previous opening, recognised by their property, so the fixed
  // entries stay. This comes before the test for open documents, so the list also disappears once
  // the last one has closed.
  for (QAction *a : menu->actions())
    if (a->property("windowListEntry").toBool()) {
      menu->removeAction(a);
      a->deleteLater();
    }
  const QList<QWidget *> docs = documents();
  if (docs.isEmpty()) return;
  QWidget *active = activeDocument();
  auto addListed = [&](QAction *a) {
    // The mark by which the next opening finds and removes this entry.
    a->setProperty("windowListEntry", true);
    menu->addAction(a);
  };
  auto *separator = new QAction(menu);
  separator->setSeparator(true);
  addListed(separator);
  // The group belongs to the separator, so it is deleted together with the list. It is exclusive
  // by default, which leaves one entry checked at a time.
  auto *group = new QActionGroup(separator);
  for (qsizetype i = 0; i < docs.size(); ++i) {
    // A guarded pointer, because the document may be gone by the time its entry is triggered.
    QPointer<QWidget> doc = docs[i];
    // "&1" to "&9" give the first nine documents an access key, as desktop window lists do.
    const QString caption = doc->windowTitle().replace(QLatin1Char('&'), QStringLiteral("&&"));
    // An ampersand in a title is doubled so that it is shown instead of marking an access key: the
    // second document, titled "R&D", becomes "&2 R&&D". From the tenth on there is no number.
    auto *a = new QAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(caption) : caption, menu);
    a->setObjectName(QStringLiteral("mnuWindowListEntry"));
    a->setCheckable(true);
    a->setChecked(doc == active);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, doc] {
      if (!doc) return;
      if (auto *sub = qobject_cast<QMdiSubWindow *>(doc->parentWidget())) {
        // Activating alone would leave a minimized document as an icon.
        if (sub->isMinimized()) sub->showNormal();
        mdi_->setActiveSubWindow(sub);
      }
    });
    addListed(a);
  }
}

// Puts a new document into a subwindow of the MDI area, shows it and makes it active. Both the
// widget and its frame are set to be deleted on closing, so callers must not keep plain pointers
// past that.
QMdiSubWindow *MainWindow::addDocument(QWidget *doc, const QString &caption) {
  doc->setAttribute(Qt::WA_DeleteOnClose);
  doc->setWindowTitle(caption);
  // Counted before the new window is added, so the count is its place in the cascade: with two
  // visible documents it takes position 2, two steps in from the corner.
  int open = 0;
  for (QMdiSubWindow *other : mdi_->subWindowList())
    if (other->isVisible()) ++open;
  QMdiSubWindow *sub = mdi_->addSubWindow(doc);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // The next place of a cascade, inside the visible area.
  const QSize minimum = sub->sizeHint().expandedTo(doc->minimumSizeHint());
  sub->setGeometry(cascadeGeometry(open, minimum));
  doc->show();
  sub->show();
  mdi_->setActiveSubWindow(sub);
  // Sent last, so receivers find the document already shown and active.
  emit documentCreated(doc);
  return sub;
}

QWidget *MainWindow::loadNewDoc(int32_t n) {
  if (errorHandler_) errorHandler_->addToStack(QStringLiteral("LoadNewDoc"));
  if (n != 0) {
    // The sum is formed in 64 bits, where two 32-bit values cannot overflow. For a counter of
    // 2147483647 and n = 1 the test sees 2147483648 and throws with the counter unchanged.
    const int64_t next = int64_t(waveformCounter_) + n;
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min())
      throw ComError::runtime(rterr::kOverflow);
    waveformCounter_ = int32_t(next);
    return nullptr;
  }
  if (waveformCounter_ == std::numeric_limits<int32_t>::max())
    throw ComError::runtime(rterr::kOverflow);
  // Counted before the document is made, so a failed creation uses up its number; calling with n =
  // -1 lowers the counter again.
  ++waveformCounter_;
  QWidget *doc = env_.documents ? env_.documents->createWaveformDocument(this) : nullptr;
  if (!doc) throw ComError::runtime(rterr::kCannotCreateObject);
  // The handler is set before addDocument announces the document. A widget without the waveform
  // interface is accepted and goes without it.
  if (auto *chart = chartDocument(doc)) chart->setErrorHandler(errorHandler_.get());
  addDocument(doc, QStringLiteral("Waveform") + QString::number(waveformCounter_));
  return doc;
}

// Works like loadNewDoc with a counter of its own, so "Screen1" and "Waveform1" can be open
// together.
QWidget *MainWindow::loadNewPlotter(int32_t n) {
  if (n != 0) {
    const int64_t next = int64_t(screenCounter_) + n;
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min())
      throw ComError::runtime(rterr::kOverflow);
    screenCounter_ = int32_t(next);
    return nullptr;
  }
  if (screenCounter_ == std::numeric_limits<int32_t>::max())
    throw ComError::runtime(rterr::kOverflow);
  ++screenCounter_;
  QWidget *doc = env_.documents ? env_.documents->createScreenDocument(this) : nullptr;
  if (!doc) throw ComError::runtime(rterr::kCannotCreateObject);
  addDocument(doc, QStringLiteral("Screen") + QString::number(screenCounter_));
  return doc;
}

QWidget *MainWindow::activeDocument() const {
  QMdiSubWindow *sub = mdi_ ? mdi_->activeSubWindow() : nullptr;
  if (!sub) {
    // Offscreen and while no window has the focus, the last activated one still counts.
    sub = mdi_ ? mdi_->currentSubWindow() : nullptr;
  }
  // A document that has been closed but not yet deleted is hidden, and does not count as active.
  if (!sub || !sub->isVisible()) return nullptr;
  return sub->widget();
}

// Lists the visible documents in the order they were created, which is also the order of their
// numbers in the Window menu.
QList<QWidget *> MainWindow::documents() const {
  QList<QWidget *> docs;
  if (!mdi_) return docs;
  for (QMdiSubWindow *sub : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (sub->isVisible() && sub->widget()) docs << sub->widget();
  return docs;
}

bool MainWindow::unloadDocument(QWidget *document) {
  if (!document) return true;
  // Closing can delete the document, so it is watched through a guarded pointer; a document that
  // is gone counts as closed whatever close() returned.
  QPointer<QWidget> guard(document);
  QWidget *frame = document->parentWidget();
  auto *sub = qobject_cast<QMdiSubWindow *>(frame);
  // The frame is closed when there is one, so that no empty subwindow remains.
  const bool closed = sub ? sub->close() : document->close();
  return closed || !guard;
}

// ---------------------------------------------------------------------------------------------
// What the waveform documents ask of the window

void MainWindow::saveAs() {
  // Triggers the File menu's entry, so a request from a document takes the same path as the user's
  // choice. A disabled entry does nothing.
  if (QAction *a = menuAction(QStringLiteral("mnuFileSaveAs"))) a->trigger();
}

void MainWindow::showChartPopup(const QPoint &globalPos) {
  if (QMenu *m = menuNamed(QStringLiteral("mnuChartPopup"))) m->popup(globalPos);
}

void MainWindow::printDocument(bool showDialog) {
  const QString name =
      showDialog ? QStringLiteral("mnufilePrint") : QStringLiteral("mnuChartPopupPrint");
  if (QAction *a = menuAction(name)) a->trigger();
}

QString MainWindow::loadString(int id) { return findResString(id).value_or(QString()); }

void MainWindow::localizeForm(QWidget &form) { localizeTexts(&form); }

void MainWindow::showWait(const QString &text) {
  frmWaiting *wait = frmWaiting::of(this, env_.programDir);
  wait->setMessage(text);
  wait->showWaiting();
}

void MainWindow::hideWait() {
  // Looks for an existing wait window only, so hiding does not create one.
  if (auto *wait =
          findChild<frmWaiting *>(QStringLiteral("frmWaiting"), Qt::FindDirectChildrenOnly))
    wait->hide();
}

void MainWindow::showPlotPopup(const QPoint &globalPos, const plotter::PlotPopupState &state) {
  QMenu *m = menuNamed(QStringLiteral("mnuPlotPopup"));
  if (!m) return;
  // The entries are enabled or disabled before the popup opens. Both print entries follow the same
  // flag; Copy and Refresh are left as they are.
  const struct {
    const char *name;
    bool enabled;
  } entries[] = {{"mnuPlotPopupComments", state.comments},
                 {"mnuPlotPopupZoom", state.zoom},
                 {"mnuPlotPopupPrint", state.print},
                 {"mnuPlotPopupPrintDialog", state.print}};
  for (const auto &e : entries)
    if (QAction *a = menuAction(QString::fromLatin1(e.name))) a->setEnabled(e.enabled);
  m->popup(globalPos);
}

void MainWindow::printPreview() {
  QAction *a = menuAction(QStringLiteral("mnufilePrintPreview"));
  // Unlike saveAs and printDocument, a missing entry is reported to the caller as an error.
  if (!a) throw ComError::runtime(rterr::kNoSuchMember);
  a->trigger();
}

plotter::frmOptionsPlotter *MainWindow::plotterOptions() {
  QWidget *dialog = plotterOptionsDialog();
  return dialog && env_.documents ? env_.documents->asPlotterOptions(dialog) : nullptr;
}

QWidget *MainWindow::plotterOptionsDialog() {
  // The guarded pointer turns null when the dialog is deleted, so the next call creates a new one.
  if (!plotterOptions_ && env_.documents) {
    plotterOptions_ = env_.documents->createPlotterOptions(this);
    // The name under which unload finds the dialog to close it.
    if (plotterOptions_) plotterOptions_->setObjectName(QStringLiteral("frmOptionsPlotter"));
  }
  return plotterOptions_;
}

// ---------------------------------------------------------------------------------------------
// Status and pointer

void MainWindow::setStatusText(const QString &text) { statusPanel_->setText(text); }
QString MainWindow::statusText() const { return statusPanel_->text(); }

void MainWindow::setMousePointer(int pointer) {
  // Qt keeps override cursors on a stack, so only a change into or out of the hourglass touches
  // it. The calls 11, 11, 0 push one cursor and remove one; pushing on each call would leave the
  // wait cursor behind.
  if (pointer == kHourglass && mousePointer_ != kHourglass)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (pointer != kHourglass && mousePointer_ == kHourglass)
    QApplication::restoreOverrideCursor();
  mousePointer_ = pointer;
}

void MainWindow::resetStatus() {
  setMousePointer(kDefaultPointer);
  setStatusText(QString());
}

QAction *MainWindow::menuAction(const QString &objectName) const {
  // Returns the first match. A menu's own action carries the menu's name too, so this lookup also
  // serves whole menus.
  for (QAction *a : findChildren<QAction *>(objectName)) return a;
  if (QMenu *m = menuNamed(objectName)) return m->menuAction();
  return nullptr;
}

QMenu *MainWindow::menuNamed(const QString &objectName) const {
  return findChild<QMenu *>(objectName);
}

QAction *MainWindow::toolButton(const QString &key) const {
  // Separators have no key property, so they compare as an empty text.
  for (QAction *a : toolBar_->actions())
    if (a->property("key").toString() == key) return a;
  return nullptr;
}

QList<QAction *> MainWindow::instrumentEntries() const {
  QList<QAction *> list;
  for (QAction *a : instrumentMenu_->entries()) list << a;
  return list;
}

void MainWindow::setMinMaxBoxes(bool on) {
  Qt::WindowFlags flags = windowFlags();
  if (on) {
    flags &= ~Qt::CustomizeWindowHint;
    flags |= Qt::WindowMinMaxButtonsHint;
  } else {
    // Once CustomizeWindowHint is set, the title bar shows just what is asked for, so the title,
    // system menu and close button must be named explicitly to stay.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMinMaxButtonsHint;
  }
  if (flags == windowFlags()) return;
  // Changed on the existing native window: recreating it would hide the window and lose the
  // focus during every capture.
  overrideWindowFlags(flags);
  // There is no native window before the window is first created; the stored flags are then used
  // when it is.
  if (QWindow *native = windowHandle()) native->setFlags(flags);
}

void MainWindow::instrumentEntryChosen(int menuIndex) {
  // A choice made while a capture is still running is dropped, so the menu cannot start a second
  // one inside the first.
  if (capture_->running()) return;
  setMinMaxBoxes(false);
  getAvailableDataFromSatellite(menuIndex, true);
  setMinMaxBoxes(true);
}

void MainWindow::getAvailableDataFromSatellite(int menuIndex, bool showDialog) {
  capture_->getAvailableDataFromSatellite(menuIndex, showDialog);
}

bool MainWindow::captureRunning() const { return capture_->running(); }

}  // namespace norvik::host
