/*
 * Rewrites the texts of a window from rows of the string table, using row numbers kept in
 * properties, item data and tooltips. localizeTexts walks the window's descendants, handles
 * actions and menus itself and passes other widgets to localizeControl, which reads the tag in the
 * way that suits the name from controlTypeName. Failed conversions and missing rows travel as
 * empty optionals and end only the step concerned, whereas LoadResString turns a missing row into
 * an exception.
 */
#include "host/shell/localize.h"

#include "host/shell/string_table.h"
#include "platform/automation/error.h"
#include "platform/automation/errors.h"
#include "platform/runtime/runtime.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidget>

#include <optional>

namespace norvik::host {
namespace {

QString tagText(const QVariant &v) {
  if (!v.isValid() || v.isNull()) return {};
  return v.toString();
}

// The tag read as a 16-bit integer, by the runtime's conversion of a text (nullopt where that
// conversion fails: not a number, overflow).
std::optional<int> tagAsInteger(const QString &tag) {
  auto d = rt::parseNumber(tag);
  if (!d) return std::nullopt;
  auto i = rt::toInteger(*d);
  if (!i) return std::nullopt;
  return int(*i);
}

// The numeric value of the tag's leading digits as a 16-bit integer; 0 when there are none.
int leadingDigits(const QString &tag) {
  int v = 0;
  for (QChar c : tag) {
    // isDigit also accepts digits of other scripts, so the upper bound keeps the subtraction below
    // to 0 to 9.
    if (!c.isDigit() || c.unicode() > '9') break;
    v = v * 10 + (c.unicode() - '0');
    // Checking after each digit keeps v small enough for the next multiplication: "12ab" gives 12,
    // while "40000" reaches 40000 and gives 0.
    if (v > 32767) return 0;  // would overflow the 16-bit integer: the step fails
  }
  return v;
}

std::optional<QString> rowForTag(const QString &tag) {
  auto id = tagAsInteger(tag);
  if (!id) return std::nullopt;
  return findResString(*id);
}

void setCaption(QWidget *w, const QString &text) {
  if (auto *l = qobject_cast<QLabel *>(w)) {
    l->setText(text);
  } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
    b->setText(text);
  } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
    g->setTitle(text);
  } else if (w->isWindow()) {
    w->setWindowTitle(text);
  } else {
    // Controls without a caption property: the step fails and is skipped.
  }
}

// The type may come from the override property, so the branches cast the widget again and do
// nothing when it is of another class.
void localizeControl(QWidget *w, const QString &type, const QString &tag) {
  if (type == QLatin1String("Label")) {
    if (auto row = rowForTag(tag)) setCaption(w, *row);
  } else if (type == QLatin1String("TabStrip")) {
    if (auto *bar = qobject_cast<QTabBar *>(w)) {
      // Each tab is looked up by its own data; the strip's tag only has to be non-empty to get
      // here.
      for (int i = 0; i < bar->count(); ++i)
        if (auto row = rowForTag(tagText(bar->tabData(i)))) bar->setTabText(i, *row);
    }
  } else if (type == QLatin1String("ComboBox")) {
    auto *combo = qobject_cast<QComboBox *>(w);
    auto id = tagAsInteger(tag);
    if (!combo || !id) return;
    // The tagged row holds the item count and the items follow it: with tag 200 and "3" in row
    // 200, rows 201 to 203 are loaded. An unreadable count returns before the existing items are
    // cleared.
    auto countText = findResString(*id);
    if (!countText) return;
    auto countNumber = rt::parseNumber(*countText);
    std::optional<int32_t> count = countNumber ? rt::toLong(*countNumber) : std::nullopt;
    if (!count) return;
    // Read before clear(), which resets the index; a position past the new end is not restored.
    const int position = combo->currentIndex();
    combo->clear();
    for (int i = 1; i <= *count; ++i) {
      auto item = findResString(*id + i);
      if (!item) continue;  // a missing row adds no item
      combo->addItem(QLatin1Char(' ') + *item);
    }
    if (position < combo->count()) combo->setCurrentIndex(position);
  } else if (type == QLatin1String("SSTab")) {
    auto *tabs = qobject_cast<QTabWidget *>(w);
    auto id = tagAsInteger(tag);
    if (!tabs || !id) return;
    // Tab 0 takes the row after the tag, so tag 500 gives the first two tabs rows 501 and 502.
    for (int i = 0; i < tabs->count(); ++i)
      if (auto row = findResString(*id + i + 1)) tabs->setTabText(i, *row);
  } else if (type == QLatin1String("Toolbar")) {
    if (auto *bar = qobject_cast<QToolBar *>(w)) {
      for (QAction *a : bar->actions()) {
        if (a->isSeparator()) continue;
        // The tooltip itself holds the row number and is overwritten by the text, so the number is
        // gone afterwards.
        if (auto row = rowForTag(a->toolTip())) a->setToolTip(*row);
      }
    }
  } else if (type == QLatin1String("ListView")) {
    QTreeWidgetItem *header = nullptr;
    if (auto *tree = qobject_cast<QTreeWidget *>(w)) header = tree->headerItem();
    if (header) {
      for (int c = 0; c < header->columnCount(); ++c)
        if (auto row = rowForTag(tagText(header->data(c, kTagRole)))) header->setText(c, *row);
    } else if (auto *table = qobject_cast<QTableWidget *>(w)) {
      for (int c = 0; c < table->columnCount(); ++c) {
        QTableWidgetItem *item = table->horizontalHeaderItem(c);
        if (!item) continue;
        if (auto row = rowForTag(tagText(item->data(kTagRole)))) item->setText(*row);
      }
    }
  } else {
    // Here a tag may have trailing text, as only its leading digits count; 0 means no row.
    const int v = leadingDigits(tag);
    if (v > 0)
      if (auto row = findResString(v)) setCaption(w, *row);
  }
}

}  // namespace

QString LoadResString(int id) {
  if (auto text = findResString(id)) return *text;
  throw ComError::runtime(rterr::kResourceNotFound,
                          QStringLiteral("Resource with identifier '%1' not found").arg(id));
}

QString controlTypeName(const QWidget *w) {
  const QVariant forced = w->property(kControlTypeProperty);
  if (forced.isValid()) return forced.toString();
  if (qobject_cast<const QLabel *>(w)) return QStringLiteral("Label");
  if (qobject_cast<const QTabBar *>(w)) return QStringLiteral("TabStrip");
  if (qobject_cast<const QComboBox *>(w)) return QStringLiteral("ComboBox");
  if (qobject_cast<const QTabWidget *>(w)) return QStringLiteral("SSTab");
  if (qobject_cast<const QToolBar *>(w)) return QStringLiteral("Toolbar");
  if (qobject_cast<const QTreeWidget *>(w) || qobject_cast<const QTableWidget *>(w))
    return QStringLiteral("ListView");
  // A class name that matches no branch of localizeControl ends in its leading-digits case.
  return QString::fromLatin1(w->metaObject()->className());
}

void localizeTexts(QWidget *window) {
  if (!window) return;
  // findChildren leaves out the window itself, so its caption is set separately.
  if (auto row = rowForTag(tagText(window->property(kTagProperty)))) window->setWindowTitle(*row);

  // Controls, in creation order; menu entries are the window's actions that carry a tag.
  for (QObject *o : window->findChildren<QObject *>()) {
    const QString tag = tagText(o->property(kTagProperty));
    if (tag.isEmpty()) continue;
    if (auto *a = qobject_cast<QAction *>(o)) {
      if (auto row = rowForTag(tag)) {
        a->setText(*row);
        if (QMenu *m = a->menu()) m->setTitle(*row);
      }
      continue;
    }
    // Must precede the QWidget test: a QMenu is a widget too, and localizeControl would not set
    // its menu title.
    if (auto *m = qobject_cast<QMenu *>(o)) {
      if (auto row = rowForTag(tag)) m->setTitle(*row);
      continue;
    }
    auto *w = qobject_cast<QWidget *>(o);
    if (!w) continue;
    localizeControl(w, controlTypeName(w), tag);
  }
}

void fillPlaceholder(const QString &text, const QString &value, QString &result) {
  const qsizetype p = text.indexOf(QLatin1Char('#'));
  if (p < 0) {
    result = text;
    return;
  }
  // Built in full before result is assigned, as result may alias an input. "# of #" with "2"
  // becomes "2 of #".
  QString filled = text.left(p) + value + text.mid(p + 1);
  result = std::move(filled);
}

}  // namespace norvik::host
