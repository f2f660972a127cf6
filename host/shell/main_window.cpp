#include "host/shell/main_window.h"
#include "host/shell/log.h"
#include "shared/capture_types.h"

#include "host/shell/dialogs.h"
#include "host/shell/localize.h"
#include "host/shell/screen_document.h"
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
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUuid>
#include <QWindow>

#include <cmath>
#include <limits>

namespace norvik::host {

namespace {

using ui::kDefaultPointer;
using ui::kHourglass;
// Sanity limit of one waveform's number of points as an add-in reports it.
constexpr int64_t kMaxWaveformPoints = int64_t(1) << 26;

const QUuid kSerialIOClsid(QStringLiteral("{AFF8D8DB-CE0D-11D3-98BB-00108301CB39}"));

QString appKey() { return QString::fromLatin1(kAppKey); }
QString title() { return QString::fromLatin1(kProgramTitle); }

int32_t roundHalfEvenToInt(double v) {
  const double r = rt::roundHalfEven(v);
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
    throw ComError::runtime(6);
  return int32_t(r);
}

// The element a Variant holds "equals the number 0": Empty, a numeric 0, Boolean False.
bool equalsZero(const Variant &v) {
  if (v.isEmpty()) return true;
  if (v.type() == VarType::String || v.isArray() || v.isObject() || v.isNull()) return false;
  try {
    return v.toDouble() == 0.0;
  } catch (const std::exception &) {
    logFailure();
    return false;
  }
}

// The waveform document interface of a document widget, or nullptr.
waveform::IWaveformDocument *chartDocument(QWidget *w) {
  return dynamic_cast<waveform::IWaveformDocument *>(w);
}

QByteArray byteArrayOf(const Variant &v) { return toByteArray(v); }

QStringList stringListOf(const Variant &v) {
  QStringList list;
  const SafeArray &a = v.array();
  if (a.dims() == 0) return list;
  for (int32_t i = a.lbound(); i <= a.ubound(); ++i) list << a.get(i).toString();
  return list;
}

}  // namespace

// The Instrument menu's entries as a control array over a QMenu.
class InstrumentMenu : public MenuControlArray {
 public:
  InstrumentMenu(QMenu *menu, std::function<void(int)> chosen)
      : menu_(menu), chosen_(std::move(chosen)) {
    load();
    entries_[0]->setText(QStringLiteral("Add-ins"));
  }
  int count() const override { return int(entries_.size()); }
  void load() override {
    const int index = count();
    auto *a = new QAction(menu_);
    a->setObjectName(QStringLiteral("mnuInstrumentAddIn"));
    a->setProperty("index", index);
    a->setCheckable(true);
    menu_->addAction(a);
    QObject::connect(a, &QAction::triggered, menu_, [this, index] { chosen_(index); });
    entries_.push_back(a);
  }
  void setCaption(int index, const QString &caption) override {
    // The caption "-" makes a separator (drawn as a line, without text).
    QAction *a = entries_.at(index);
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
    : QMainWindow(parent), env_(std::move(env)) {
  if (env_.programDir.isEmpty()) env_.programDir = QCoreApplication::applicationDirPath();
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(title());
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

  load();
}

MainWindow::~MainWindow() {
  if (!unloaded_) unload();
  // Teardown: the add-in manager, then the error handler (its last log record).
  mgr_.reset();
  errorHandler_.reset();
  // Documents go before the add-in objects and the serial session object.
  delete mdi_;
  mdi_ = nullptr;
  cache_.clear();
  serialIO_ = {};
}

QMenu *MainWindow::addMenu(QMenu *parent, const char *objectName, int stringId) {
  QMenu *m = parent ? parent->addMenu(QString::number(stringId))
                    : menuBar()->addMenu(QString::number(stringId));
  m->setObjectName(QString::fromLatin1(objectName));
  m->menuAction()->setObjectName(QString::fromLatin1(objectName));
  m->menuAction()->setProperty(kTagProperty, QString::number(stringId));
  return m;
}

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
  // The design captions are string ids; LocalizeForm replaces them while the window loads.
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
  instrumentMenu_ = std::make_unique<InstrumentMenu>(
      instrumentsMenu_, [this](int index) { instrumentEntryChosen(index); });

  QMenu *window = addMenu(nullptr, "mnuWindows", 1124);
  addEntry(window, "mnuWindowTileHorizontal", 1125);
  addEntry(window, "mnuWindowTileVertical", 1126);
  addEntry(window, "mnuWindowCascade", 1127);

  QMenu *help = addMenu(nullptr, "mnuHelp", 1016);
  addEntry(help, "mnuHelpContents", 1017);
  addEntry(help, "mnuHelpSearchForHelpOn", 1018);
  addEntry(help, "mnuHelpReadMe", 1039);
  help->addSeparator();
  QAction *about = addEntry(help, "mnuHelpAbout", 1019);
  connect(about, &QAction::triggered, this, [this] {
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

namespace {

// Small drawn pictures for the toolbar buttons, so that they look the same on every desktop.
QIcon drawnIcon(const QString &key, QStyle *style) {
  if (key == QLatin1String("Open")) return style->standardIcon(QStyle::SP_DialogOpenButton);
  if (key == QLatin1String("Save")) return style->standardIcon(QStyle::SP_DialogSaveButton);
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0x30, 0x30, 0x40);
  p.setPen(QPen(ink, 2));
  if (key == QLatin1String("Print")) {
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawRect(9, 3, 14, 10);
    p.setBrush(QColor(0xa8, 0xb0, 0xbc));
    p.drawRoundedRect(3, 12, 26, 12, 3, 3);
    p.setBrush(Qt::white);
    p.drawRect(9, 20, 14, 9);
  } else if (key == QLatin1String("Duplicate")) {
    p.setBrush(QColor(0xdd, 0xe6, 0xf3));
    p.drawRect(4, 4, 16, 18);
    p.setBrush(QColor(0xfa, 0xfa, 0xfa));
    p.drawRect(12, 10, 16, 18);
  } else if (key == QLatin1String("Copy")) {
    p.setBrush(Qt::white);
    p.drawRect(5, 3, 14, 18);
    p.drawRect(13, 11, 14, 18);
    p.drawLine(16, 16, 24, 16);
    p.drawLine(16, 20, 24, 20);
    p.drawLine(16, 24, 22, 24);
  } else if (key == QLatin1String("Get Data")) {
    // A small instrument screen with a trace.
    p.setBrush(QColor(0x20, 0x30, 0x28));
    p.drawRoundedRect(2, 4, 28, 22, 3, 3);
    p.setPen(QPen(QColor(0x40, 0xe0, 0x60), 2));
    QPainterPath trace;
    trace.moveTo(5, 15);
    trace.cubicTo(9, 5, 12, 5, 15, 15);
    trace.cubicTo(18, 25, 21, 25, 27, 15);
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    p.setPen(QPen(ink, 2));
    p.drawLine(10, 29, 22, 29);
  } else if (key == QLatin1String("Refresh")) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x20, 0x70, 0x30), 3));
    p.drawArc(QRect(6, 6, 20, 20), 60 * 16, 280 * 16);
    p.setBrush(QColor(0x20, 0x70, 0x30));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygon({QPoint(18, 2), QPoint(26, 8), QPoint(17, 12)}));
  }
  return QIcon(pm);
}

}  // namespace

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
  };
  const Button buttons[] = {
      {"Open", "Open", "1021"},
      {"Save", "Save", "1022"},
      {"Print", "Print", "1145"},
      {nullptr, nullptr, nullptr},
      {"Duplicate", "Make duplicate", "Make duplicate"},
      {"Copy", "Copy", "1023"},
      {nullptr, nullptr, nullptr},
      {"Get Data", "Get Data", "1025"},
      {"Refresh", "Refresh", "Refresh"},
  };
  for (const Button &b : buttons) {
    if (!b.key) {
      toolBar_->addSeparator();
      continue;
    }
    const QString key = QString::fromLatin1(b.key);
    QAction *a = toolBar_->addAction(drawnIcon(key, style()), QString::fromLatin1(b.text));
    a->setObjectName(QStringLiteral("tbButton") + QString(key).remove(QLatin1Char(' ')));
    a->setProperty("key", key);
    a->setToolTip(QString::fromLatin1(b.toolTip));
  }
}

void MainWindow::load() {
  // The saved menu index (a value that is no number leaves 0).
  int savedIndex = 0;
  attempt([&] {
    const QString text =
        settings::GetSetting(appKey(), QStringLiteral("Settings"),
                             QStringLiteral("Instrument Menu"), QStringLiteral("-1"));
    auto d = rt::parseNumber(text);
    if (!d) throw ComError::runtime(13);
    auto l = rt::toLong(*d);
    if (!l) throw ComError::runtime(6);
    savedIndex = *l;
  });
  // The menus carry their string ids as tags (set when they were built); localize.
  LocalizeForm(this);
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
    if (mgr_) mgr_->CreateInstrumentMenu(*instrumentMenu_);
  });
  // Check the saved entry.
  attempt([&] {
    if (savedIndex >= 0 && savedIndex < instrumentMenu_->count() &&
        !instrumentMenu_->at(savedIndex)->isSeparator())
      instrumentMenu_->at(savedIndex)->setChecked(true);
  });
  // Position and hidden entries.
  LoadWindowSettings();
  // The global error handler.
  attempt([&] {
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
    if (errorHandler_) errorHandler_->SaveLogToFile(false);
  });
}

void MainWindow::unload() {
  unloaded_ = true;
  attempt([&] { SaveWindowSettings(); });
  attempt([&] {
    int checked = -1;
    const auto &entries = instrumentMenu_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]->isChecked()) {
        checked = int(i);
        break;
      }
    }
    settings::SaveSetting(appKey(), QStringLiteral("Settings"), QStringLiteral("Instrument Menu"),
                          QString::number(checked));
  });
  // The dialogs the window owns, in this order.
  for (const char *name :
       {"frmOptionsPlotter", "frmPrintPreview", "frmMenuSelection", "frmWaiting"}) {
    attempt([&] {
      if (auto *w = findChild<QWidget *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
        w->close();
        w->deleteLater();
      }
    });
  }
  mgr_.reset();
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // A capture or delivery in progress finishes first.
  if (captureRunning_) {
    event->ignore();
    return;
  }
  // The documents close first, each asking to save its changes; one that stays open keeps
  // the window open.
  mdi_->closeAllSubWindows();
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

bool MainWindow::ContainsAny(const QString &text, const QStringList &names) {
  for (const QString &name : names) {
    if (name.isEmpty()) continue;
    if (text.contains(name, Qt::CaseInsensitive)) return true;
  }
  return false;
}

void MainWindow::SaveWindowSettings() {
  attempt([&] {
    QString list;
    const auto &entries = instrumentMenu_->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]->isVisible()) continue;
      attempt([&] {
        list += mgr_->MenuCaption(mgr_->GetIndexFromGroupSatelliteList(int(i))) + QLatin1Char(',');
      });
    }
    while (list.endsWith(QLatin1Char(' '))) list.chop(1);
    settings::SaveSetting(appKey(), QStringLiteral("Menu Selection"), QStringLiteral("Menu List"),
                          list);
  });
  if (isMinimized()) return;
  // The position of the frame and the size of the window inside it, as move() and resize() take them.
  const QPoint at = pos();
  const QSize size =
      (isMaximized() && normalGeometry().isValid()) ? normalGeometry().size() : this->size();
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
    attempt([&] {
      settings::SaveSetting(appKey(), QStringLiteral("Settings"), QString::fromLatin1(v.name),
                            QString::number(std::lround(v.value)));
    });
  }
}

void MainWindow::LoadWindowSettings() {
  attempt([&] {
    const QString list = settings::GetSetting(appKey(), QStringLiteral("Menu Selection"),
                                              QStringLiteral("Menu List"));
    if (list.size() < 4) return;
    const QStringList names = list.split(QLatin1Char(','));
    for (QAction *entry : instrumentMenu_->entries()) {
      entry->setVisible(!ContainsAny(entry->text(), names));
    }
  });
  auto read = [&](const char *name, double def, auto apply) {
    attempt([&] {
      const QString text = settings::GetSetting(appKey(), QStringLiteral("Settings"),
                                                QString::fromLatin1(name), QString::number(def));
      auto d = rt::parseNumber(text);
      if (!d) throw ComError::runtime(13);
      auto s = rt::toSingle(*d);
      if (!s) throw ComError::runtime(6);
      apply(double(*s));
    });
  };
  int left = pos().x(), top = pos().y(), width = size().width(), height = size().height();
  read("MainLeft", 1000, [&](double v) { left = int(std::lround(ui::twipsToPixelsX(v))); });
  read("MainTop", 1000, [&](double v) { top = int(std::lround(ui::twipsToPixelsY(v))); });
  read("MainWidth", 6500,
       [&](double v) { width = std::max(1, int(std::lround(ui::twipsToPixelsX(v)))); });
  read("MainHeight", 6500,
       [&](double v) { height = std::max(1, int(std::lround(ui::twipsToPixelsY(v)))); });
  move(left, top);
  resize(width, height);
}

// ---------------------------------------------------------------------------------------------
// Documents

QMdiSubWindow *MainWindow::addDocument(QWidget *doc, const QString &caption) {
  doc->setAttribute(Qt::WA_DeleteOnClose);
  doc->setWindowTitle(caption);
  QMdiSubWindow *sub = mdi_->addSubWindow(doc);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // A new document takes a good part of the window unless it asks for more.
  const QSize area = mdi_->viewport()->size();
  const QSize hint = sub->sizeHint().expandedTo(doc->minimumSizeHint());
  sub->resize(std::min(area.width(), std::max(hint.width(), area.width() * 3 / 5)),
              std::min(area.height(), std::max(hint.height(), area.height() * 3 / 5)));
  doc->show();
  sub->show();
  mdi_->setActiveSubWindow(sub);
  emit documentCreated(doc);
  return sub;
}

QWidget *MainWindow::LoadNewDoc(int32_t n) {
  if (errorHandler_) errorHandler_->AddToStack(QStringLiteral("LoadNewDoc"));
  if (n != 0) {
    const int64_t next = int64_t(waveformCounter_) + n;
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min())
      throw ComError::runtime(6);
    waveformCounter_ = int32_t(next);
    return nullptr;
  }
  if (waveformCounter_ == std::numeric_limits<int32_t>::max()) throw ComError::runtime(6);
  ++waveformCounter_;
  QWidget *doc = env_.documents ? env_.documents->createWaveformDocument(this) : nullptr;
  if (!doc) throw ComError::runtime(429);
  if (auto *chart = chartDocument(doc)) chart->setErrorHandler(errorHandler_.get());
  addDocument(doc, QStringLiteral("Waveform") + QString::number(waveformCounter_));
  return doc;
}

QWidget *MainWindow::LoadNewPlotter(int32_t n) {
  if (n != 0) {
    const int64_t next = int64_t(screenCounter_) + n;
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min())
      throw ComError::runtime(6);
    screenCounter_ = int32_t(next);
    return nullptr;
  }
  if (screenCounter_ == std::numeric_limits<int32_t>::max()) throw ComError::runtime(6);
  ++screenCounter_;
  QWidget *doc = env_.documents ? env_.documents->createScreenDocument(this) : nullptr;
  if (!doc) throw ComError::runtime(429);
  addDocument(doc, QStringLiteral("Screen") + QString::number(screenCounter_));
  return doc;
}

QWidget *MainWindow::activeDocument() const {
  QMdiSubWindow *sub = mdi_ ? mdi_->activeSubWindow() : nullptr;
  if (!sub) {
    // Offscreen and while no window has the focus, the last activated one still counts.
    sub = mdi_ ? mdi_->currentSubWindow() : nullptr;
  }
  if (!sub || !sub->isVisible()) return nullptr;
  return sub->widget();
}

QList<QWidget *> MainWindow::documents() const {
  QList<QWidget *> docs;
  if (!mdi_) return docs;
  for (QMdiSubWindow *sub : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (sub->isVisible() && sub->widget()) docs << sub->widget();
  return docs;
}

bool MainWindow::unloadDocument(QWidget *document) {
  if (!document) return true;
  QPointer<QWidget> guard(document);
  QWidget *frame = document->parentWidget();
  auto *sub = qobject_cast<QMdiSubWindow *>(frame);
  const bool closed = sub ? sub->close() : document->close();
  return closed || !guard;
}

// ---------------------------------------------------------------------------------------------
// What the waveform documents ask of the window

void MainWindow::saveAs() {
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

void MainWindow::localizeForm(QWidget &form) { LocalizeForm(&form); }

void MainWindow::showWait(const QString &text) {
  frmWaiting *wait = frmWaiting::of(this, env_.programDir);
  wait->setMessage(text);
  wait->showWaiting();
}

void MainWindow::hideWait() {
  if (auto *wait =
          findChild<frmWaiting *>(QStringLiteral("frmWaiting"), Qt::FindDirectChildrenOnly))
    wait->hide();
}

void MainWindow::showPlotPopup(const QPoint &globalPos, const plotter::PlotPopupState &state) {
  QMenu *m = menuNamed(QStringLiteral("mnuPlotPopup"));
  if (!m) return;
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
  if (!a) throw ComError::runtime(438);
  a->trigger();
}

plotter::frmOptionsPlotter *MainWindow::plotterOptions() {
  QWidget *dialog = plotterOptionsDialog();
  return dialog && env_.documents ? env_.documents->asPlotterOptions(dialog) : nullptr;
}

QWidget *MainWindow::plotterOptionsDialog() {
  if (!plotterOptions_ && env_.documents) {
    plotterOptions_ = env_.documents->createPlotterOptions(this);
    if (plotterOptions_) plotterOptions_->setObjectName(QStringLiteral("frmOptionsPlotter"));
  }
  return plotterOptions_;
}

// ---------------------------------------------------------------------------------------------
// Status and pointer

void MainWindow::setStatusText(const QString &text) { statusPanel_->setText(text); }
QString MainWindow::statusText() const { return statusPanel_->text(); }

void MainWindow::setMousePointer(int pointer) {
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
  for (QAction *a : findChildren<QAction *>(objectName)) return a;
  if (QMenu *m = menuNamed(objectName)) return m->menuAction();
  return nullptr;
}

QMenu *MainWindow::menuNamed(const QString &objectName) const {
  return findChild<QMenu *>(objectName);
}

QAction *MainWindow::toolButton(const QString &key) const {
  for (QAction *a : toolBar_->actions())
    if (a->property("key").toString() == key) return a;
  return nullptr;
}

QList<QAction *> MainWindow::instrumentEntries() const {
  QList<QAction *> list;
  for (QAction *a : instrumentMenu_->entries()) list << a;
  return list;
}

// ---------------------------------------------------------------------------------------------
// Capture dispatch

ComPtr<IDispatch> &MainWindow::cacheSlot(int slot) {
  if (slot < 0) throw ComError::runtime(9);
  if (size_t(slot) >= cache_.size()) cache_.resize(slot + 1);
  return cache_[slot];
}

ComPtr<IDispatch> MainWindow::cachedAddIn(int slot) const {
  if (slot < 0 || size_t(slot) >= cache_.size()) return {};
  return cache_[slot];
}

ComPtr<IDispatch> MainWindow::addInForDelivery(int slot) {
  ComPtr<IDispatch> &cached = cacheSlot(slot);
  if (!cached && mgr_) attempt([&] { cached = mgr_->GetSatellite(slot); });
  if (!cached) throw ComError::runtime(91);
  return cached;
}

void MainWindow::setMinMaxBoxes(bool on) {
  Qt::WindowFlags flags = windowFlags();
  if (on) {
    flags &= ~Qt::CustomizeWindowHint;
    flags |= Qt::WindowMinMaxButtonsHint;
  } else {
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMinMaxButtonsHint;
  }
  if (flags == windowFlags()) return;
  // Changed on the existing native window: recreating it would hide the window and lose the
  // focus during every capture.
  overrideWindowFlags(flags);
  if (QWindow *native = windowHandle()) native->setFlags(flags);
}

void MainWindow::instrumentEntryChosen(int menuIndex) {
  if (captureRunning_) return;
  setMinMaxBoxes(false);
  GetAvailableDataFromSatellite(menuIndex, true);
  setMinMaxBoxes(true);
}

void MainWindow::GetAvailableDataFromSatellite(int menuIndex, bool showDialog) {
  // One capture at a time: a command chosen while pending events run during a delivery does
  // not start another.
  if (captureRunning_) return;
  captureRunning_ = true;
  struct Done {
    bool &flag;
    ~Done() { flag = false; }
  } done{captureRunning_};

  // Hourglass; check the chosen entry only.
  setMousePointer(kHourglass);
  attempt([&] {
    for (QAction *a : instrumentMenu_->entries()) a->setChecked(false);
    QAction *entry = instrumentMenu_->at(menuIndex);
    if (!entry->isSeparator()) entry->setChecked(true);
  });

  // The add-in behind the entry; an entry without one starts no capture.
  const std::optional<int> slot = mgr_ ? mgr_->addInOfMenuIndex(menuIndex) : std::nullopt;
  if (!slot) {
    resetStatus();
    return;
  }
  // Create the add-in on first use.
  ComPtr<IDispatch> addIn;
  attempt([&] {
    ComPtr<IDispatch> &cached = cacheSlot(*slot);
    if (!cached) cached = mgr_->GetSatellite(*slot);
    addIn = cached;
  });
  if (!addIn) {
    // Every call on an empty slot fails; the cancel test counts that as cancelled.
    resetStatus();
    return;
  }

  // Drop an append request with no document open, and the bits 8 and 16.
  int32_t actionType = 0;
  attempt([&] { actionType = get(addIn, u"ActionType").toLong(); });
  if (documents().isEmpty())
    attempt([&] {
      put(addIn, u"ActionType",
          Variant(int32_t(get(addIn, u"ActionType").toLong() & ~kActionAppend)));
    });
  if (actionType & kActionClearedBefore)
    attempt([&] {
      put(addIn, u"ActionType",
          Variant(int32_t(get(addIn, u"ActionType").toLong() & ~kActionClearedBefore)));
    });
  // Where the add-in keeps its settings, and whether it shows its capture dialog.
  attempt([&] { put(addIn, u"RegistryKey", Variant(appKey())); });
  attempt([&] { put(addIn, u"showDialog", Variant(showDialog)); });
  // The capture; blocks until the add-in returns.
  attempt([&] { call(addIn, u"GetDataFromInstrument", {}); });
  // What the add-in captured, and what it asks the host to do with it.
  int32_t dataType = 0;
  attempt([&] { actionType = get(addIn, u"ActionType").toLong(); });
  attempt([&] { dataType = get(addIn, u"DataType").toLong(); });
  // Cancelled (or unreadable): nothing is delivered.
  bool cancelled = true;
  attempt([&] { cancelled = get(addIn, u"cancel").toBool(); });
  if (cancelled) {
    resetStatus();
    return;
  }
  // Deliveries by the DataType bits, in this order.
  if (dataType & kDataHpgl2) {
    setStatusText(QStringLiteral("Getting Screen Image"));
    statusBar()->repaint();
    GetHPGL2FromSatellite(*slot, actionType);
  }
  if (dataType & kDataPcl) GetPCLFromSatellite(*slot);
  if (dataType & kDataImageFile) {
    setStatusText(QStringLiteral("Getting Screen Image"));
    statusBar()->repaint();
    GetImageFileFromSatellite(*slot);
  }
  if (dataType & kDataWaveform) GetDataFromSatellite(*slot);
  if (dataType & kDataWaveforms) GetMultiDataFromSatellite(*slot);
  // The entry's caption becomes what the add-in names itself now.
  attempt([&] {
    const QString name = get(addIn, u"ModifiedMenuName").toString();
    if (!name.isEmpty()) instrumentMenu_->at(menuIndex)->setText(name);
  });
  resetStatus();
}

// ---------------------------------------------------------------------------------------------
// Delivery

void MainWindow::captureLogEntry(double seconds, double points, double channel) {
  attempt([&] {
    if (!errorHandler_) return;
    const QString crlf = QStringLiteral("\r\n");
    errorHandler_->AddToStack(crlf + QStringLiteral("No Error") + crlf +
                              QStringLiteral("Time to get data from instrument ") +
                              rt::Str(seconds) + QStringLiteral("sec") + crlf +
                              QStringLiteral("Number of points =") + rt::Str(points) + crlf +
                              QStringLiteral("Channel =") + rt::Str(channel) + crlf);
  });
  attempt([&] {
    clearErrorInfo();
    if (errorHandler_) errorHandler_->HandleError(QString(), 0, -1);
  });
}

// Opens the next waveform document and lets pending events run; when the add-in then reports
// a cancel, the new document is closed again and false comes back.
bool MainWindow::newDocumentUnlessCancelled(const ComPtr<IDispatch> &addIn,
                                            QPointer<QWidget> &doc) {
  attempt([&] { doc = LoadNewDoc(0); });
  ui::doEvents();
  bool cancelled = false;
  attempt([&] { cancelled = get(addIn, u"cancel").toBool(); });
  if (!cancelled) return true;
  setMousePointer(kDefaultPointer);
  setStatusText(QStringLiteral("User Canceled"));
  if (doc) unloadDocument(doc);
  attempt([&] { LoadNewDoc(-1); });
  modTime::Delay(500);
  setStatusText(QString());
  return false;
}

void MainWindow::GetDataFromSatellite(int slot) {
  attempt([&] {
    if (errorHandler_) errorHandler_->AddToStack(QStringLiteral("GetDataFromSatellite"));
  });
  QString captureTime;
  attempt([&] { setStatusText(LoadResString(cTagGettingData)); });
  statusBar()->repaint();
  setMousePointer(kHourglass);
  modTime::StartTimer();
  attempt([&] { captureTime = rt::generalDate(rt::toOleDate(ui::services().now())); });

  ComPtr<IDispatch> addIn;
  attempt([&] { addIn = addInForDelivery(slot); });

  // The document being filled; pending events may close it.
  QPointer<QWidget> doc;
  if (!newDocumentUnlessCancelled(addIn, doc)) return;

  setMousePointer(kHourglass);
  waveform::IWaveformDocument *sink = doc ? chartDocument(doc) : nullptr;
  if (sink) {
    attempt([&] { sink->setXYunits(get(addIn, u"XYdescription").toString()); });
    attempt([&] {
      const Variant preamble = get(addIn, u"Preamble");
      const Variant ydata = get(addIn, u"ydata");
      const Variant xyData = get(addIn, u"xyData");
      sink->setData(preamble, ydata, xyData);
    });
    attempt([&] { sink->setTimeCapture(captureTime); });
  }

  double points = 0, channel = 0;
  bool haveFigures = attempt([&] {
    const Variant preamble = get(addIn, u"Preamble");
    const SafeArray &a = preamble.array();
    points = a.get(a.lbound() + 2).toDouble();
    channel = a.get(a.lbound() + 10).toDouble();
  });
  if (haveFigures) {
    captureLogEntry(modTime::ElapsedMs() / 1000.0, points, channel);
  } else {
    attempt([&] {
      if (errorHandler_) errorHandler_->HandleError(QString(), 0, -1);
    });
  }
  resetStatus();
}

void MainWindow::GetMultiDataFromSatellite(int slot) {
  attempt([&] {
    if (errorHandler_) errorHandler_->AddToStack(QStringLiteral("GetMultiDataFromSatellite"));
  });
  QString captureTime;
  attempt([&] { captureTime = rt::generalDate(rt::toOleDate(ui::services().now())); });
  attempt([&] { setStatusText(LoadResString(cTagGettingData)); });
  statusBar()->repaint();
  setMousePointer(kHourglass);
  modTime::StartTimer();

  ComPtr<IDispatch> addIn;
  attempt([&] { addIn = addInForDelivery(slot); });

  // Number of waveforms.
  int n = 0;
  attempt([&] {
    const Variant preamble = get(addIn, u"Preamble");
    if (!preamble.isArray()) return;
    n = roundHalfEvenToInt(double(preamble.array().size()) / 11.0);
  });
  setMousePointer(kHourglass);

  int64_t offset = 0;
  std::array<double, 11> block{};
  for (int k = 0; k < n; ++k) {
    // The waveform's preamble block; positions past the end keep the previous values.
    attempt([&] {
      const Variant preamble = get(addIn, u"Preamble");
      const SafeArray &a = preamble.array();
      const int64_t total = int64_t(a.size());
      for (int j = 0; j < 11; ++j) {
        const int64_t i = int64_t(11) * k + j;
        if (i < total) attempt([&] { block[j] = a.get(int32_t(a.lbound() + i)).toDouble(); });
      }
    });
    // Its number of points.
    int64_t p = 0;
    attempt([&] { p = roundHalfEvenToInt(block[2]); });
    p = std::clamp<int64_t>(p, 0, kMaxWaveformPoints);
    // Its samples.
    Variant samples;
    attempt([&] {
      const Variant ydata = get(addIn, u"ydata");
      const bool words = TypeName(ydata).contains(QLatin1String("Integer"));
      if (words) {
        std::vector<int16_t> out(size_t(p), 0);
        if (ydata.isArray()) {
          const SafeArray &a = ydata.array();
          const int64_t avail = std::max<int64_t>(0, int64_t(a.size()) - offset);
          const int64_t take = std::min<int64_t>(p, avail);
          if (a.elementType() == VarType::Integer && a.dims() == 1) {
            auto src = a.data<int16_t>();
            std::copy_n(src.begin() + offset, take, out.begin());
          } else {
            for (int64_t i = 0; i < take; ++i)
              attempt(
                  [&] { out[size_t(i)] = a.get(int32_t(a.lbound() + offset + i)).toInteger(); });
          }
        }
        samples = integers(out);
      } else {
        std::vector<uint8_t> out(size_t(p), 0);
        if (ydata.isArray()) {
          const SafeArray &a = ydata.array();
          const int64_t avail = std::max<int64_t>(0, int64_t(a.size()) - offset);
          const int64_t take = std::min<int64_t>(p, avail);
          if (a.elementType() == VarType::Byte && a.dims() == 1) {
            auto src = a.data<uint8_t>();
            std::copy_n(src.begin() + offset, take, out.begin());
          } else {
            for (int64_t i = 0; i < take; ++i)
              attempt([&] { out[size_t(i)] = a.get(int32_t(a.lbound() + offset + i)).toByte(); });
          }
        }
        samples = bytes(std::span<const uint8_t>(out));
      }
    });
    offset += p;
    // Its description quadruple.
    QString quadruple;
    attempt([&] {
      const QStringList parts = get(addIn, u"XYdescription").toString().split(QLatin1Char(','));
      QStringList quad;
      for (int j = 0; j < 4; ++j) {
        const qsizetype i = qsizetype(4) * k + j;
        if (i < parts.size())
          quad << parts[i];
        else
          quad << (j < parts.size() ? parts[j] : QString());
      }
      quadruple = quad.join(QLatin1Char(','));
    });
    // A new document; pending events run. 6. Cancel ends the delivery; documents of
    // earlier waveforms stay.
    QPointer<QWidget> doc;
    if (!newDocumentUnlessCancelled(addIn, doc)) return;
    // Fill it, unless it was closed meanwhile.
    if (waveform::IWaveformDocument *sink = doc ? chartDocument(doc) : nullptr) {
      attempt([&] { sink->setXYunits(quadruple); });
      attempt([&] {
        Variant preamble = doubles(std::span<const double>(block));
        sink->setData(preamble, samples, get(addIn, u"xyData"));
      });
      attempt([&] { sink->setTimeCapture(captureTime); });
    }
    // One line per capture in the capture log: time taken, points and bytes per point.
    captureLogEntry(modTime::ElapsedMs() / 1000.0, block[2], block[10]);
  }
  resetStatus();
}

void MainWindow::GetHPGL2FromSatellite(int slot, int32_t actionType) {
  try {
    ComPtr<IDispatch> addIn = addInForDelivery(slot);
    // The plot and the font the add-in names for its labels.
    const Variant data = get(addIn, u"HPGL2Data");
    const QString type = TypeName(data);
    Variant args[2] = {Variant(int16_t(1)), Variant()};
    const QString font = addIn->invoke(u"Execute", InvokeKind::Method, args).toString();

    if (type == QLatin1String("Byte()")) {
      const QByteArray newBytes = byteArrayOf(data);
      // 3.1 Append to the active document, or a new one when none is open.
      if (actionType & kActionAppend) {
        QWidget *active = activeDocument();
        if (!active) {
          QPointer<QWidget> doc = LoadNewPlotter(0);
          IScreenDocument *screen = screenDocument(doc);
          if (!screen) throw ComError::runtime(13);
          screen->setHpgl2BinaryData(newBytes);
          screen->plot();
        } else {
          IScreenDocument *screen = screenDocument(active);
          if (!screen) throw ComError::runtime(438);
          const QByteArray existing = screen->hpgl2BinaryData();
          if (existing.isEmpty()) {
            ui::msgBox(QStringLiteral("Unable to append data to existing form."), ui::vbCritical,
                       title());
            resetStatus();
            return;
          }
          Variant target = bytes(QByteArrayView(existing));
          AppendArray(target, data);
          screen->setHpgl2BinaryData(byteArrayOf(target));
          screen->plot();
        }
      }
      // 3.2 A new document, after the font went to the plotter options.
      if (actionType & kActionNewDocument) {
        if (font.size() > 2 && env_.documents)
          env_.documents->setPlotterOptionFontName(plotterOptionsDialog(), font);
        QPointer<QWidget> doc = LoadNewPlotter(0);
        IScreenDocument *screen = screenDocument(doc);
        if (!screen) throw ComError::runtime(13);
        screen->setHpgl2BinaryData(newBytes);
        screen->plot();
        bool hintOff = false;
        attempt([&] {
          const QString v =
              settings::GetSetting(appKey(), QStringLiteral("Settings"),
                                   QStringLiteral("Do not show msg 1147"), QStringLiteral("False"));
          auto b = rt::parseBool(v);
          if (!b) throw ComError::runtime(13);
          hintOff = *b;
        });
        if (!hintOff) {
          frmFirstMsg hint(this);
          hint.LoadMsg(MSG_PlotterHint);
        }
      }
    } else if (type == QLatin1String("String()")) {
      const int32_t dataType = get(addIn, u"DataType").toLong();
      if (dataType & 4) {
        IScreenDocument *screen = screenDocument(activeDocument());
        if (!screen) throw ComError::runtime(91);
        Variant target = strings(screen->hpgl2StringCommands());
        AppendArray(target, data);
        screen->setHpgl2StringCommands(stringListOf(target));
        screen->refreshPlotter();
      } else {
        QPointer<QWidget> doc = LoadNewPlotter(0);
        IScreenDocument *screen = screenDocument(doc);
        if (!screen) throw ComError::runtime(13);
        screen->setHpgl2StringCommands(stringListOf(data));
        screen->refreshPlotter();
      }
    } else {
      resetStatus();
    }
  } catch (const std::exception &) {
    logFailure();
    resetStatus();
  }
}

void MainWindow::GetPCLFromSatellite(int slot) {
  try {
    ComPtr<IDispatch> addIn = addInForDelivery(slot);
    const Variant data = get(addIn, u"HPPCLData");
    if (TypeName(data) != QLatin1String("Byte()")) {
      resetStatus();
      return;
    }
    QPointer<QWidget> doc = LoadNewPlotter(0);
    IScreenDocument *screen = screenDocument(doc);
    if (!screen) throw ComError::runtime(13);
    // A dump the decoder refused (it said why) leaves no empty document behind.
    if (!screen->pclToBMP(byteArrayOf(data)) && doc) {
      screen->setDirty(false);
      if (unloadDocument(doc)) LoadNewPlotter(-1);
      resetStatus();
    }
  } catch (const std::exception &) {
    logFailure();
    resetStatus();
  }
}

void MainWindow::GetImageFileFromSatellite(int slot) {
  ComPtr<IDispatch> addIn;
  attempt([&] { addIn = addInForDelivery(slot); });
  QString path;
  attempt([&] { path = get(addIn, u"BMPfilePath").toString(); });
  QPointer<QWidget> doc;
  attempt([&] { doc = LoadNewPlotter(0); });
  attempt([&] {
    if (IScreenDocument *screen = screenDocument(doc)) screen->loadFileBMP(path);
  });
  // The file is the host's now: deleted also when loading failed.
  attempt([&] {
    if (!path.isEmpty()) QFile::remove(path);
  });
}

void MainWindow::AppendArray(Variant &target, const Variant &source) {
  const SafeArray &src = source.array();
  SafeArray &dst = target.array();
  // Keep everything up to the last element that is not 0.
  int64_t keep = 0;
  if (dst.dims() > 0) {
    if (dst.elementType() == VarType::Byte) {
      auto d = std::as_const(dst).data<uint8_t>();
      for (int64_t i = int64_t(d.size()) - 1; i >= 0; --i)
        if (d[size_t(i)] != 0) {
          keep = i + 1;
          break;
        }
    } else {
      for (int32_t i = dst.ubound(); i >= dst.lbound(); --i)
        if (!equalsZero(dst.get(i))) {
          keep = int64_t(i - dst.lbound()) + 1;
          break;
        }
    }
  }
  const int64_t n = src.dims() > 0 ? int64_t(src.size()) : 0;
  const int64_t total = keep + n;
  if (total > std::numeric_limits<int32_t>::max()) throw ComError::runtime(6);

  SafeArray out(dst.dims() > 0 ? dst.elementType() : src.elementType(), int32_t(total));
  if (out.elementType() == VarType::Byte &&
      (dst.dims() == 0 || dst.elementType() == VarType::Byte) &&
      src.elementType() == VarType::Byte) {
    auto o = out.data<uint8_t>();
    if (keep > 0) {
      auto d = std::as_const(dst).data<uint8_t>();
      std::copy_n(d.begin(), keep, o.begin());
    }
    if (n > 0) {
      auto s = src.data<uint8_t>();
      std::copy_n(s.begin(), n, o.begin() + keep);
    }
  } else {
    for (int64_t i = 0; i < keep; ++i) out.set(int32_t(i), dst.get(int32_t(dst.lbound() + i)));
    for (int64_t i = 0; i < n; ++i) out.set(int32_t(keep + i), src.get(int32_t(src.lbound() + i)));
  }
  target = Variant(std::move(out));
}

}  // namespace norvik::host
