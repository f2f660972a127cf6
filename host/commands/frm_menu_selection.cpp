#include "host/commands/frm_menu_selection.h"
#include "host/commands/log.h"

#include "host/commands/form_helpers.h"
#include "host/shell/localize.h"
#include "host/shell/satellite_mgr.h"
#include "host/shell/settings_keys.h"
#include "host/shell/string_table.h"
#include "platform/automation/dispatch.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/ui.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace norvik::hostcmd {

namespace {

// Lines the lists show without scrolling, and room beside the longest name, in pixels.
constexpr int kShownLines = 12;
constexpr int kListPadding = 6;

QListWidgetItem *selectedLine(QListWidget *list) {
  const QList<QListWidgetItem *> selected = list->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

// A position in twips as the settings hold it; nullopt when the text is no usable number.
std::optional<int32_t> twipsOf(const QString &text) {
  const std::optional<double> d = rt::parseNumber(text);
  if (!d) return std::nullopt;
  return rt::toLong(*d);
}

}  // namespace

frmMenuSelection::frmMenuSelection(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmMenuSelection"));
  setWindowTitle(QStringLiteral("Instrument Menu Options"));

  // The caption's text, localized with the controls and then copied to the window caption.
  lblFormTitle_ = new QLabel(QStringLiteral("Instrument Menu Options"), this);
  lblFormTitle_->setObjectName(QStringLiteral("lblFormTitle"));
  tag(lblFormTitle_, 276);
  lblFormTitle_->setVisible(false);

  auto *installed = new QLabel(QStringLiteral("Installed instruments:"));
  installed->setObjectName(QStringLiteral("lblInstalled"));
  tag(installed, 273);
  auto *menu = new QLabel(QStringLiteral("Instrument menu:"));
  menu->setObjectName(QStringLiteral("lblMenu"));
  tag(menu, 274);
  auto *supported = new QLabel(QStringLiteral("Instruments supported:"));
  supported->setObjectName(QStringLiteral("lblSupported"));
  tag(supported, 275);
  // The list headings line up at the top whatever line breaks their texts end with.
  installed->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  menu->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  lstAllDocList_ = new QListWidget;
  lstAllDocList_->setObjectName(QStringLiteral("lstAllDocList"));
  lstPrintList_ = new QListWidget;
  lstPrintList_->setObjectName(QStringLiteral("lstPrintList"));
  lblInstrSupported_ = new QLabel;
  lblInstrSupported_->setObjectName(QStringLiteral("lblInstrSupported"));
  lblInstrSupported_->setWordWrap(true);
  lblInstrSupported_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblInstrSupported_->setMinimumHeight(48);
  lblInstrSupported_->setFrameShape(QFrame::StyledPanel);

  cmdAdd_ = new QPushButton(QStringLiteral("Add >"));
  cmdAdd_->setObjectName(QStringLiteral("cmdAdd"));
  tag(cmdAdd_, 405);
  cmdRemove_ = new QPushButton(QStringLiteral("< Remove"));
  cmdRemove_->setObjectName(QStringLiteral("cmdRemove"));
  tag(cmdRemove_, 406);
  auto *ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("cmdOK"));
  tag(ok, 1033);
  ok->setDefault(true);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("cmdCancel"));
  tag(cancel, 1032);
  cmdAdd_->setAutoDefault(false);
  cmdRemove_->setAutoDefault(false);
  cancel->setAutoDefault(false);

  auto *grid = new QGridLayout;
  auto *moves = new QVBoxLayout;
  moves->addStretch();
  moves->addWidget(cmdAdd_);
  moves->addWidget(cmdRemove_);
  moves->addStretch();
  grid->addWidget(installed, 0, 0);
  grid->addWidget(menu, 0, 2);
  grid->addWidget(lstAllDocList_, 1, 0);
  grid->addLayout(moves, 1, 1);
  grid->addWidget(lstPrintList_, 1, 2);
  grid->addWidget(supported, 2, 0, 1, 3);
  grid->addWidget(lblInstrSupported_, 3, 0, 1, 3);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);
  resize(480, 340);

  connect(lstAllDocList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { lstAllDocList_Click(lstAllDocList_->row(item)); });
  connect(lstPrintList_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { lstPrintList_Click(lstPrintList_->row(item)); });
  connect(lstAllDocList_, &QListWidget::itemDoubleClicked, this, [this] { cmdAdd_Click(); });
  connect(lstPrintList_, &QListWidget::itemDoubleClicked, this, [this] { cmdRemove_Click(); });
  connect(cmdAdd_, &QPushButton::clicked, this, &frmMenuSelection::cmdAdd_Click);
  connect(cmdRemove_, &QPushButton::clicked, this, &frmMenuSelection::cmdRemove_Click);
  connect(ok, &QPushButton::clicked, this, &frmMenuSelection::cmdOK_Click);
  connect(cancel, &QPushButton::clicked, this, &frmMenuSelection::cmdCancel_Click);
}

void frmMenuSelection::setMenuCollection(const QList<QAction *> &entries) {
  entries_.clear();
  for (QAction *a : entries) entries_ << QPointer<QAction>(a);
}

int frmMenuSelection::addInOfEntry(int entryIndex) const {
  if (!mgr_) return -1;
  const std::optional<int> t = mgr_->addInOfMenuIndex(entryIndex);
  return t ? *t : -1;
}

int frmMenuSelection::entryOfAddIn(int tableIndex) const {
  for (int i = 0; i < entries_.size(); ++i)
    if (entries_[i] && addInOfEntry(i) == tableIndex) return i;
  return -1;
}

void frmMenuSelection::showEvent(QShowEvent *event) {
  // Every showing starts from the current menu; a window-system show (restore) changes nothing.
  if (!event->spontaneous()) formLoad();
  QDialog::showEvent(event);
}

void frmMenuSelection::formLoad() {
  // Texts; the caption comes from the hidden title label.
  attempt([&] { host::localizeTexts(this); });
  setWindowTitle(lblFormTitle_->text());
  lblInstrSupported_->clear();
  cmdAdd_->setEnabled(true);
  cmdRemove_->setEnabled(true);

  // The installed add-ins by table index.
  lstAllDocList_->clear();
  lstPrintList_->clear();
  if (mgr_) {
    const int tableSize = int(mgr_->table().size());
    for (int i = 0; i < tableSize; ++i) {
      attempt([&] {
        const QString name = mgr_->menuCaption(i);
        if (name.size() <= 1) return;
        auto *line = new QListWidgetItem(name);
        line->setData(kLineNumberRole, i);
        lstAllDocList_->addItem(line);
      });
    }
  }
  // The visible add-in entries of the menu, in menu order.
  for (int i = 0; i < entries_.size(); ++i) {
    attempt([&] {
      QAction *entry = entries_[i];
      if (!entry || !entry->isVisible()) return;
      const int t = addInOfEntry(i);
      if (t < 0) return;  // separators and the "No Add-ins found" entry
      auto *line = new QListWidgetItem(mgr_->menuCaption(t));
      line->setData(kLineNumberRole, i);
      lstPrintList_->addItem(line);
    });
  }
  attempt([&] { fitLists(); });
  attempt([&] { placeWindow(); });
}

void frmMenuSelection::fitLists() {
  // Both lists as wide as the longest name either can hold (every installed add-in may move to
  // the right), and tall enough for kShownLines lines without scrolling.
  int widest = 0;
  for (const QListWidget *list : {lstAllDocList_, lstPrintList_})
    widest = std::max(widest, list->sizeHintForColumn(0));
  const int rowHeight = std::max(lstAllDocList_->sizeHintForRow(0), fontMetrics().height());
  for (QListWidget *list : {lstAllDocList_, lstPrintList_}) {
    const int frame = 2 * list->frameWidth();
    const int bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(widest + frame + bar + 2 * kListPadding);
    list->setMinimumHeight(kShownLines * rowHeight + frame);
  }
  resize(size().expandedTo(minimumSizeHint()));
}

void frmMenuSelection::placeWindow() {
  // A stored position where the user left the dialog, if it still lies on a screen; otherwise
  // centred over the main window.
  const auto stored = [](const char *name) {
    return twipsOf(settings::getSetting(host::appKey(), host::kMenuSelectionSection,
                                        QString::fromLatin1(name), QString()));
  };
  const std::optional<int32_t> left = stored("Left"), top = stored("Top");
  if (left && top) {
    const QPoint at(int(std::lround(ui::twipsToPixelsX(*left))),
                    int(std::lround(ui::twipsToPixelsY(*top))));
    const QScreen *screen = QGuiApplication::screenAt(at);
    if (screen && screen->availableGeometry().contains(QRect(at, size()))) {
      move(at);
      return;
    }
  }
  if (parentWidget()) ui::centreOver(*this, *parentWidget());
}

QString frmMenuSelection::supportedInstruments(int tableIndex) const {
  try {
    if (!mgr_) return QStringLiteral(" Unknown");
    // A new object of the add-in, released again when the text has been read.
    ComPtr<IDispatch> addIn = mgr_->getSatellite(tableIndex);
    if (!addIn) return QStringLiteral(" Unknown");
    return get(addIn, u"SupportedInstruments").toString();
  } catch (...) {
    logFailure();
    return QStringLiteral(" Unknown");
  }
}

void frmMenuSelection::lstAllDocList_Click(int row) {
  cmdAdd_->setEnabled(true);
  cmdRemove_->setEnabled(false);
  QListWidgetItem *line = lstAllDocList_->item(row);
  if (!line) return;
  lstPrintList_->clearSelection();
  lstAllDocList_->setCurrentItem(line);
  line->setSelected(true);
  // The line's own add-in, whatever lines were left out above it.
  lblInstrSupported_->setText(supportedInstruments(line->data(kLineNumberRole).toInt()));
}

void frmMenuSelection::lstPrintList_Click(int row) {
  cmdAdd_->setEnabled(false);
  cmdRemove_->setEnabled(true);
  QListWidgetItem *line = lstPrintList_->item(row);
  if (!line) return;
  lstAllDocList_->clearSelection();
  const int t = addInOfEntry(line->data(kLineNumberRole).toInt());
  lblInstrSupported_->setText(t < 0 ? QStringLiteral(" Unknown") : supportedInstruments(t));
  lstPrintList_->setCurrentItem(line);
  line->setSelected(true);
}

void frmMenuSelection::cmdAdd_Click() {
  QListWidgetItem *chosen = selectedLine(lstAllDocList_);
  if (!chosen) return;
  const int entry = entryOfAddIn(chosen->data(kLineNumberRole).toInt());
  // An add-in without an Instrument entry has nothing to show.
  if (entry < 0) return;
  // The entry is listed already: nothing to add.
  for (int i = 0; i < lstPrintList_->count(); ++i)
    if (lstPrintList_->item(i)->data(kLineNumberRole).toInt() == entry) return;
  auto *line = new QListWidgetItem(chosen->text());
  line->setData(kLineNumberRole, entry);
  lstPrintList_->addItem(line);
}

void frmMenuSelection::cmdRemove_Click() {
  if (QListWidgetItem *line = selectedLine(lstPrintList_))
    delete lstPrintList_->takeItem(lstPrintList_->row(line));
}

void frmMenuSelection::cmdOK_Click() {
  if (lstPrintList_->count() == 0) {
    QString prompt = QStringLiteral("Please select at least one instrument.");
    attempt([&] { prompt = host::LoadResString(host::SELECT_INSTRUMENT); });
    ui::msgBox(prompt, ui::vbInformation | ui::vbOKOnly, QString::fromLatin1(kProgramTitle));
    return;
  }
  QList<int> shown;
  for (int i = 0; i < lstPrintList_->count(); ++i)
    shown << lstPrintList_->item(i)->data(kLineNumberRole).toInt();
  // Exactly the listed add-in entries become visible; separators stay for the menu to collapse.
  for (int i = 0; i < entries_.size(); ++i) {
    attempt([&] {
      QAction *entry = entries_[i];
      if (!entry || addInOfEntry(i) < 0) return;
      entry->setVisible(shown.contains(i));
    });
  }
  // Then what Cancel does.
  savePosition();
  QDialog::accept();
}

void frmMenuSelection::savePosition() {
  const struct {
    const char *name;
    double twips;
  } values[] = {{"Left", ui::pixelsToTwipsX(pos().x())}, {"Top", ui::pixelsToTwipsY(pos().y())}};
  for (const auto &v : values) {
    attempt([&] {
      settings::saveSetting(host::appKey(), host::kMenuSelectionSection,
                            QString::fromLatin1(v.name), QString::number(std::lround(v.twips)));
    });
  }
}

void frmMenuSelection::cmdCancel_Click() {
  savePosition();
  QDialog::reject();
}

void frmMenuSelection::reject() { cmdCancel_Click(); }

}  // namespace norvik::hostcmd
