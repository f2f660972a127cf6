/*
 * Builds a modeless options dialog and carries its values between the stored settings, the
 * controls and the edited plotter document. Apply writes the settings first and then pushes the
 * same control values into the plotter, while Cancel reads the settings back into the controls.
 * Comments take another path: edits go into workComments_ and are shown in the document at once,
 * and savedComments_ keeps the state to which Cancel returns. The enabled state of the Apply
 * button doubles as the record of pending changes, so OK and Cancel both decide by it. Call
 * showOnTab to start an editing session, since it takes both comment copies.
 */
#include "host/plotter/document/frm_options_plotter.h"

#include "host/plotter/document/comment_overlay.h"
#include "host/plotter/document/frm_plotter.h"
#include "host/plotter/document/plotter_host.h"
#include "host/plotter/engine/plotter_simulator.h"
#include "host/plotter/log.h"
#include "platform/runtime/runtime.h"
#include "platform/settings/settings.h"
#include "platform/ui/pointers.h"
#include "platform/ui/ui.h"
#include "shared/product.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

namespace norvik::plotter {

namespace {

constexpr const char *kTag = "tag";

// Both section names are used for reading and for writing; changing one cuts the dialog off from
// values already stored under it.
const QString kAppearance = QStringLiteral("Appearance");
const QString kComments = QStringLiteral("Comments");

// Background colours in list order.
constexpr OleColor kBackgrounds[6] = {0xFFFFFF, 0xE0E0E0, 0xFFFFC0, 0xC0FFFF, 0xFF0000, 0xFFFFF0};
// Runs parallel to kBackgrounds. The colours hold blue in the high byte and red in the low one, so
// 0xFFFFC0 is the light cyan and 0xC0FFFF the light yellow.
const char *const kBackgroundNames[6] = {"White", "Grey", "Cyan", "Yellow", "Blue", "Light blue"};
// Pen colours in list order.
constexpr OleColor kPenColors[7] = {0x0, 0xFF, 0xFF00, 0xFFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
// Runs parallel to kPenColors, with the same byte order: 0xFF is red and 0xFF0000 is blue. The
// position is what gets stored in the settings, so reordering would change the meaning of saved
// values.
const char *const kPenColorNames[7] = {"Black", "Red",     "Green", "Yellow",
                                       "Blue",  "Magenta", "Cyan"};
const char *const kZooms[10] = {"50%",  "75%",  "85%",  "90%",  "95%",
                                "100%", "105%", "115%", "125%", "150%"};
const char *const kFonts[5] = {"Courier New", "System", "Arial", "MS Sans Serif",
                               "Times New Roman"};
// Thin has to stay first, because thicknessChosen tests for index 0.
const char *const kThickness[4] = {"Thin", "Normal", "Thick", "Very Thick"};
// The position of a style becomes its item value in arrangePenRows and goes to the plotter as the
// line type, so the order matters.
const char *const kLineStyles[6] = {"Solid",    "dash",         "dot",
                                    "dash dot", "dash dot dot", "invisible"};
// The order has to match overlay::CharacterSize, because the list index is used directly as a
// comment's sizeIndex.
const char *const kSizes[3] = {"Small", "Medium", "Large"};

// Names a control and, for a tag above 0, stores the tag as text in a property. A tag of 0 marks a
// control without one. The widget comes back with its own type, so creation and assignment fit in
// one expression.
template <class W>
W *tagged(W *w, const char *name, int tag) {
  w->setObjectName(QString::fromLatin1(name));
  if (tag > 0) w->setProperty(kTag, QString::number(tag));
  return w;
}

QComboBox *list(QWidget *parent, const char *name, int tag, bool editable = false) {
  auto *c = tagged(new QComboBox(parent), name, tag);
  c->setEditable(editable);
  return c;
}

// A whole number read from a settings text as the runtime would assign it to a list index.
std::optional<int> settingNumber(const QString &text) {
  const std::optional<double> d = rt::parseNumber(text);
  if (!d) return std::nullopt;
  const std::optional<int16_t> i = rt::toInteger(*d);
  // The value passes through int16_t, so a number that does not convert counts as unreadable, like
  // text that is no number.
  if (!i) return std::nullopt;
  return int(*i);
}

// Selects a list entry by a stored index; an unreadable or impossible index leaves the list.
void selectStored(QComboBox *box, const QString &text) {
  const std::optional<int> i = settingNumber(text);
  // An index of -1 is accepted and clears the selection, which matches what saveSettings writes
  // for a list with nothing selected. For the six backgrounds the accepted range is -1 to 5.
  if (i && *i >= -1 && *i < box->count()) box->setCurrentIndex(*i);
}

}  // namespace

// The order of the steps matters. Localizing refills lists, so item values are attached after it;
// arrangePenRows then selects a default colour for each pen, and loadSettings comes last so that
// stored choices replace those defaults.
frmOptionsPlotter::frmOptionsPlotter(IPlotterHost *host, QWidget *parent)
    : QDialog(parent), host_(host) {
  setObjectName(QStringLiteral("frmOptionsPlotter"));
  setModal(false);
  buildDialog();
  // Creation: each step is attempted even if one before failed.
  attempt([&] {
    if (host_) host_->localizeForm(*this);
  });
  attempt([&] { fillLists(); });
  attempt([&] { arrangePenRows(); });
  attempt([&] { loadSettings(); });
  // This holds only until showOnTab, which disables the button once the controls show the current
  // state.
  cmdApply_->setEnabled(true);
}

frmOptionsPlotter::~frmOptionsPlotter() = default;

// Without a host the pointer stays as it is, so callers need no check of their own.
void frmOptionsPlotter::pointer(bool hourglass) {
  if (host_) host_->setMousePointer(hourglass ? ui::kHourglass : ui::kDefaultPointer);
}

// Creates the controls with built-in English texts, which remain in place when there is no host to
// localize them. Signals are connected at the very end, so filling the lists here triggers none of
// the handlers.
void frmOptionsPlotter::buildDialog() {
  setWindowTitle(QStringLiteral("Plotter Options"));
  auto *top = new QVBoxLayout(this);
  SSTab1_ = tagged(new QTabWidget(this), "SSTab1", 500);
  top->addWidget(SSTab1_);

  // Appearance.
  auto *appearance = new QWidget;
  auto *form = new QFormLayout(appearance);
  lblBackgroundColor_ =
      tagged(new QLabel(QStringLiteral("Background Color"), appearance), "lblBackgroundColor", 504);
  cboBackground_ = list(appearance, "cboBackground", 505);
  for (const char *n : kBackgroundNames) cboBackground_->addItem(QString::fromLatin1(n));
  form->addRow(lblBackgroundColor_, cboBackground_);
  lblZoom_ = tagged(new QLabel(QStringLiteral("Zoom"), appearance), "lblZoom", 513);
  cboZoom_ = list(appearance, "cboZoom", 0, true);
  form->addRow(lblZoom_, cboZoom_);
  lblFontName_ = tagged(new QLabel(QStringLiteral("Font:"), appearance), "lblFontName", 512);
  CboFontName_ = list(appearance, "CboFontName", 0, true);
  form->addRow(lblFontName_, CboFontName_);
  Label4_ = tagged(new QLabel(QStringLiteral("Line thickness"), appearance), "Label4", 514);
  cboLineStyle_ = list(appearance, "cboLineStyle", 515);
  for (const char *n : kThickness) cboLineStyle_->addItem(QString::fromLatin1(n));
  form->addRow(Label4_, cboLineStyle_);
  chkDate_ =
      tagged(new QCheckBox(QStringLiteral("Time stamp on load"), appearance), "chkDate", 524);
  form->addRow(chkDate_);
  fraPenColors_ =
      tagged(new QGroupBox(QStringLiteral("Pen colors"), appearance), "fraPenColors", 520);
  auto *modes = new QVBoxLayout(fraPenColors_);
  optUser_ = tagged(new QRadioButton(QStringLiteral("User pens"), fraPenColors_), "optUser", 521);
  optDefaultcolor_ = tagged(new QRadioButton(QStringLiteral("Default pens"), fraPenColors_),
                            "optDefaultcolor", 522);
  optMonochrome_ = tagged(new QRadioButton(QStringLiteral("All pens black"), fraPenColors_),
                          "optMonochrome", 523);
  modes->addWidget(optUser_);
  modes->addWidget(optDefaultcolor_);
  modes->addWidget(optMonochrome_);
  form->addRow(fraPenColors_);
  SSTab1_->addTab(appearance, QStringLiteral("Appearance"));

  // User pens.
  auto *pens = new QWidget;
  auto *pensLayout = new QVBoxLayout(pens);
  lblPenColorSelection_ = tagged(new QLabel(pens), "lblPenColorSelection", 0);
  pensLayout->addWidget(lblPenColorSelection_);
  fraPenOptions_ =
      tagged(new QGroupBox(QStringLiteral("User pen colors/line style selected"), pens),
             "fraPenOptions", 0);
  for (int i = 0; i < 7; ++i) {
    lblPen_[i] = tagged(new QLabel(QStringLiteral("Pen"), fraPenOptions_), "lblPen", 538);
    cboPenColor_[i] = list(fraPenOptions_, "cboPenColor", 555);
    cboLineType_[i] = list(fraPenOptions_, "cboLineType", 539);
    // The seven rows share their object names, and this property tells them apart. It counts from
    // 1, like the pen numbers, while the arrays count from 0.
    for (QWidget *w :
         std::initializer_list<QWidget *>{lblPen_[i], cboPenColor_[i], cboLineType_[i]})
      w->setProperty("index", i + 1);
    for (const char *n : kPenColorNames) cboPenColor_[i]->addItem(QString::fromLatin1(n));
    for (const char *n : kLineStyles) cboLineType_[i]->addItem(QString::fromLatin1(n));
  }
  pensLayout->addWidget(fraPenOptions_);
  pensLayout->addStretch();
  SSTab1_->addTab(pens, QStringLiteral("User Pens"));

  // Comments.
  auto *comments = new QWidget;
  auto *cl = new QVBoxLayout(comments);
  cboCommentList_ = list(comments, "cboCommentList", 0);
  cl->addWidget(cboCommentList_);
  TxtComments_ = tagged(new QLineEdit(comments), "TxtComments", 0);
  cl->addWidget(TxtComments_);
  auto *row = new QHBoxLayout;
  auto *location = tagged(new QGroupBox(QStringLiteral("Location"), comments), "fraLocation", 530);
  auto *ll = new QFormLayout(location);
  txtCommentsX_ = tagged(new QLineEdit(QStringLiteral("0"), location), "txtCommentsX", 0);
  txtCommentsY_ = tagged(new QLineEdit(QStringLiteral("0"), location), "txtCommentsY", 0);
  ll->addRow(tagged(new QLabel(QStringLiteral("x-axis"), location), "lblCommentsX", 531),
             txtCommentsX_);
  ll->addRow(tagged(new QLabel(QStringLiteral("y-axis"), location), "lblCommentsY", 532),
             txtCommentsY_);
  row->addWidget(location);
  auto *pen = tagged(new QGroupBox(QStringLiteral("Pen..."), comments), "fraCommentPen", 547);
  auto *pl = new QFormLayout(pen);
  cboCommentPenColor_ = list(pen, "cboCommentPenColor", 555);
  for (const char *n : kPenColorNames) cboCommentPenColor_->addItem(QString::fromLatin1(n));
  cboCharacterSize_ = list(pen, "cboCharacterSize", 550);
  for (const char *n : kSizes) cboCharacterSize_->addItem(QString::fromLatin1(n));
  pl->addRow(tagged(new QLabel(QStringLiteral("Color"), pen), "lblCommentColor", 548),
             cboCommentPenColor_);
  pl->addRow(tagged(new QLabel(QStringLiteral("Character Size"), pen), "lblCharacterSize", 549),
             cboCharacterSize_);
  row->addWidget(pen);
  cl->addLayout(row);
  auto *actions = new QHBoxLayout;
  cmdAdd_ = tagged(new QPushButton(QStringLiteral("Add"), comments), "cmdAdd", 534);
  cmdRemove_ = tagged(new QPushButton(QStringLiteral("Remove"), comments), "cmdRemove", 535);
  cmdEdit_ = tagged(new QPushButton(QStringLiteral("Modify"), comments), "cmdEdit", 533);
  for (QPushButton *b : {cmdAdd_, cmdRemove_, cmdEdit_}) {
    // Push buttons in a dialog are auto-default, so with the focus on one of these Enter would
    // press it instead of OK.
    b->setAutoDefault(false);
    actions->addWidget(b);
  }
  cl->addLayout(actions);
  cl->addStretch();
  SSTab1_->addTab(comments, QStringLiteral("Comments"));

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdOK_ = tagged(new QPushButton(QStringLiteral("OK"), this), "cmdOK", 1033);
  cmdCancel_ = tagged(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel", 1032);
  cmdApply_ = tagged(new QPushButton(QStringLiteral("&Apply"), this), "cmdApply", 1031);
  cmdOK_->setDefault(true);
  cmdCancel_->setAutoDefault(false);
  cmdApply_->setAutoDefault(false);
  buttons->addWidget(cmdOK_);
  buttons->addWidget(cmdCancel_);
  buttons->addWidget(cmdApply_);
  top->addLayout(buttons);

  // Any change of a list, check box, option button or the comment text enables Apply.
  for (QComboBox *c : findChildren<QComboBox *>()) {
    // The search finds only combo boxes that already exist, so a list created after this loop
    // would not enable Apply.
    connect(c, &QComboBox::currentIndexChanged, this, [this] { changed(); });
    // Typing into Zoom or Font changes the text without necessarily changing the index, so the
    // editable lists need this second signal.
    if (c->isEditable()) connect(c, &QComboBox::editTextChanged, this, [this] { changed(); });
  }
  connect(chkDate_, &QCheckBox::toggled, this, [this] { changed(); });
  for (QRadioButton *r : {optUser_, optDefaultcolor_, optMonochrome_})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      // Choosing one option switches another off, and both emit toggled. Reacting only to the one
      // switched on handles each choice once.
      if (!on) return;
      penModeChosen();
      changed();
    });
  connect(TxtComments_, &QLineEdit::textChanged, this, [this] { changed(); });
  connect(cboLineStyle_, &QComboBox::currentIndexChanged, this, [this] { thicknessChosen(); });
  connect(cboCommentList_, &QComboBox::currentIndexChanged, this,
          [this](int i) { commentSelected(i); });

  connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(cmdApply_, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
  connect(cmdAdd_, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
  connect(cmdRemove_, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
  connect(cmdEdit_, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
}

// Item values and the lists without string ids (after localizing, which refills the others).
void frmOptionsPlotter::fillLists() {
  attempt([&] {
    // A localized list may differ in length from the colour table, so both limits apply; entries
    // past the sixth get no colour value.
    for (int i = 0; i < cboBackground_->count() && i < 6; ++i)
      cboBackground_->setItemData(i, uint(kBackgrounds[i]));
  });
  attempt([&] {
    // Clearing first drops entries already present. The first entry added becomes current, so the
    // text reads 50% until loadSettings sets the stored zoom.
    cboZoom_->clear();
    for (const char *z : kZooms) cboZoom_->addItem(QString::fromLatin1(z));
  });
  attempt([&] {
    CboFontName_->clear();
    for (const char *f : kFonts) CboFontName_->addItem(QString::fromLatin1(f));
  });
  attempt([&] {
    // Values count from 1: Thin carries 1 and Very Thick carries 4. This value goes to the
    // plotter, while the settings store the index.
    for (int i = 0; i < cboLineStyle_->count() && i < 4; ++i) cboLineStyle_->setItemData(i, i + 1);
  });
}

void frmOptionsPlotter::arrangePenRows() {
  const int left = qRound(ui::twipsToPixelsX(450));
  const int top = qRound(ui::twipsToPixelsY(300));
  const int gap = qRound(ui::twipsToPixelsX(300));
  // The step stays fractional, and each row is rounded from its own product, so rounding errors do
  // not add up. At 15 twips to a pixel the step is 27.67, and the third row lies round(55.33) = 55
  // pixels below the first.
  const double rowStep = ui::twipsToPixelsY(415);
  // Read before the loop, because the first pass appends a number to this very label. A second
  // call of the method would take the numbered text as its base.
  const QString base = lblPen_[0]->text();
  int right = 0, bottom = 0;
  for (int i = 0; i < 7; ++i) {
    const int y = top + qRound(rowStep * i);
    lblPen_[i]->setGeometry(left, y, 60, cboPenColor_[i]->sizeHint().height());
    // QRect::right() is the last column inside the rectangle, so 1 is added before the gap.
    cboPenColor_[i]->setGeometry(lblPen_[i]->geometry().right() + 1 + gap, y, 120,
                                 cboPenColor_[i]->sizeHint().height());
    cboLineType_[i]->setGeometry(cboPenColor_[i]->geometry().right() + 1 + gap, y, 130,
                                 cboLineType_[i]->sizeHint().height());
    right = cboLineType_[i]->geometry().right();
    bottom = cboLineType_[i]->geometry().bottom();
    lblPen_[i]->setText(base + QLatin1Char(' ') + rt::str(i + 1));
    attempt([&] {
      for (int c = 0; c < cboPenColor_[i]->count() && c < 7; ++c)
        cboPenColor_[i]->setItemData(c, uint(kPenColors[c]));
      // Pen 1 starts as Black, pen 2 as Red and so on to pen 7 as Cyan, the same defaults
      // loadSettings uses for missing entries.
      cboPenColor_[i]->setCurrentIndex(i);
    });
    attempt([&] {
      // The item value equals the index. Line types are not among the stored settings, so a new
      // dialog starts with Solid for each pen.
      for (int s = 0; s < cboLineType_[i]->count(); ++s) cboLineType_[i]->setItemData(s, s);
      cboLineType_[i]->setCurrentIndex(0);
    });
  }
  // The rows are placed by hand without a layout, so the group box cannot work out its own size.
  // The left and top margins are repeated on the right and at the bottom.
  fraPenOptions_->setMinimumSize(right + left, bottom + top);
}

// ----- settings ----------------------------------------------------------------------------------

void frmOptionsPlotter::loadSettings() {
  // Every value is read in its own attempt, so one that fails leaves the others to load. Controls
  // that change here emit their usual signals and can therefore enable Apply.
  const QString key = QString::fromLatin1(kSettingsKey);
  auto get = [&](const QString &section, const QString &name, const QString &def) {
    return settings::getSetting(key, section, name, def);
  };
  attempt([&] {
    // Zoom and font are kept as text rather than as an index, because the user can type values
    // that are not in the list.
    cboZoom_->setEditText(get(kAppearance, QStringLiteral("Zoom"), QStringLiteral("95%")));
  });
  attempt([&] {
    selectStored(cboBackground_,
                 get(kAppearance, QStringLiteral("Background"), QStringLiteral("1")));
  });
  attempt([&] {
    CboFontName_->setEditText(
        get(kAppearance, QStringLiteral("Font Name"), QStringLiteral("Courier New")));
  });
  attempt([&] {
    const std::optional<int> v =
        settingNumber(get(kAppearance, QStringLiteral("Time Stamp"), QStringLiteral("0")));
    // Values other than 0 and 1 leave the check box as it is.
    if (v && (*v == 0 || *v == 1)) chkDate_->setChecked(*v == 1);
  });
  attempt([&] {
    selectStored(cboLineStyle_,
                 get(kAppearance, QStringLiteral("Line thickness"), QStringLiteral("0")));
  });
  attempt([&] {
    auto flag = [&](const char *name) {
      return rt::parseBool(get(kAppearance, QString::fromLatin1(name), QStringLiteral("False")))
          .value_or(false);
    };
    // Monochrome wins when both flags are stored as true, and user pens are chosen when neither
    // is. An option that is already checked emits nothing, so penModeChosen does not run again for
    // it.
    if (flag("Monochrome"))
      optMonochrome_->setChecked(true);
    else if (flag("Default Pens"))
      optDefaultcolor_->setChecked(true);
    else
      optUser_->setChecked(true);
  });
  for (int pen = 1; pen <= 7; ++pen)
    attempt([&] {
      // A missing entry falls back to the pen's own position: pen 3 gets index 2, Green.
      selectStored(cboPenColor_[pen - 1],
                   get(kAppearance, QStringLiteral("PenColor ") + QString::number(pen),
                       QString::number(pen - 1)));
    });
  // A stored 0 (or an unreadable value) comes back as 1.
  auto oneForZero = [&](QComboBox *box, const char *name) {
    std::optional<int> v =
        settingNumber(get(kComments, QString::fromLatin1(name), QStringLiteral("1")));
    if (!v || *v == 0) v = 1;
    // The check on the count matters because cmdApply_Click rebuilds the comment colour list. A
    // value of -1 clears the selection.
    if (*v >= -1 && *v < box->count()) box->setCurrentIndex(*v);
  };
  attempt([&] { oneForZero(cboCommentPenColor_, "Comment Color"); });
  attempt([&] { oneForZero(cboCharacterSize_, "Character Size"); });
}

void frmOptionsPlotter::saveSettings() {
  // Section and entry names have to match those in loadSettings. User pens have no entry of their
  // own: they are stored as Monochrome and Default Pens both being False.
  const QString key = QString::fromLatin1(kSettingsKey);
  auto save = [&](const QString &section, const QString &name, const QString &value) {
    settings::saveSetting(key, section, name, value);
  };
  save(kAppearance, QStringLiteral("Zoom"), cboZoom_->currentText());
  save(kAppearance, QStringLiteral("Background"), QString::number(cboBackground_->currentIndex()));
  save(kAppearance, QStringLiteral("Font Name"), CboFontName_->currentText());
  save(kAppearance, QStringLiteral("Time Stamp"),
       chkDate_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  save(kAppearance, QStringLiteral("Line thickness"),
       QString::number(cboLineStyle_->currentIndex()));
  save(kAppearance, QStringLiteral("Monochrome"), rt::boolText(optMonochrome_->isChecked()));
  save(kAppearance, QStringLiteral("Default Pens"), rt::boolText(optDefaultcolor_->isChecked()));
  for (int pen = 1; pen <= 7; ++pen)
    save(kAppearance, QStringLiteral("PenColor ") + QString::number(pen),
         QString::number(cboPenColor_[pen - 1]->currentIndex()));
  save(kComments, QStringLiteral("Comment Color"),
       QString::number(cboCommentPenColor_->currentIndex()));
  save(kComments, QStringLiteral("Character Size"),
       QString::number(cboCharacterSize_->currentIndex()));
}

// ----- the document ------------------------------------------------------------------------------

void frmOptionsPlotter::showOnTab(int optTab) {
  show();
  raise();
  activateWindow();
  attempt([&] { SSTab1_->setCurrentIndex(optTab); });
  // Both copies start from the document's comments, or from an empty list without a document.
  // fillCommentList may then put the two leading commands into the working copy, but
  // savedComments_ is already taken and stays as the document had it.
  workComments_ = editedDocument_ ? editedDocument_->comments() : HPGL2CommandArray{};
  savedComments_ = workComments_;
  fillCommentList();
  // This has to come after fillCommentList, whose change of selection reaches changed() and
  // enables the button.
  cmdApply_->setEnabled(false);
}

void frmOptionsPlotter::loadOptionValuesToPlotter() {
  // With nothing selected the index is -1 and becomes 0, the first background. If the list is
  // empty as well, the next statement falls back to white.
  const int bg = std::max(0, cboBackground_->currentIndex());
  const OleColor back =
      bg < cboBackground_->count() ? OleColor(cboBackground_->itemData(bg).toUInt()) : 0xFFFFFF;
  frmPlotter *doc = editedDocument_;
  clsPlotterSimulator *p = doc ? doc->plotter() : nullptr;
  // Without a document or its simulator nothing is transferred; the settings have been saved
  // separately by then.
  if (!p) return;
  p->setIsMonochrome(optMonochrome_->isChecked());
  p->setBackcolor(back);
  doc->setZoom(rt::val(cboZoom_->currentText()));
  p->setPlotterFontName(CboFontName_->currentText());
  p->setIncludeTimeStamp(chkDate_->isChecked());
  p->setIsDefaultPenColors(optDefaultcolor_->isChecked());
  // A list without a selection has no item value, so the plotter keeps its thickness. The pen
  // colours and line types below follow the same rule.
  if (cboLineStyle_->currentIndex() >= 0) p->setLineThickness(cboLineStyle_->currentData().toInt());
  for (int pen = 1; pen <= 7; ++pen) {
    attempt([&] {
      QComboBox *c = cboPenColor_[pen - 1];
      // Pens count from 1 on the plotter, so pen 7 takes its colour from cboPenColor_[6].
      if (c->currentIndex() >= 0) p->penColor(pen, OleColor(c->currentData().toUInt()));
    });
    attempt([&] {
      QComboBox *t = cboLineType_[pen - 1];
      if (t->currentIndex() >= 0) p->penLineType(pen, std::int16_t(t->currentData().toInt()));
    });
  }
}

void frmOptionsPlotter::setOptionFontName(const QString &name) {
  // Setting the text emits the same signal as typing, and quiet_ keeps this outside change from
  // counting as a pending edit.
  quiet_ = true;
  CboFontName_->setEditText(name);
  quiet_ = false;
}

// ----- buttons ---------------------------------------------------------------------------------

void frmOptionsPlotter::cmdApply_Click() {
  cmdApply_->setEnabled(false);
  pointer(true);
  // Saving and transferring are separate attempts, so a failure to store the settings does not
  // keep the new values from the plotter.
  attempt([&] { saveSettings(); });
  attempt([&] { loadOptionValuesToPlotter(); });
  // The comment colours are the colours the pens now have.
  attempt([&] {
    // Refilling the list changes its selection several times, which would enable Apply again.
    // Entry n stands for pen n + 1, so if pen 1 is set to Red the first entry reads Red, and two
    // pens of one colour still have separate entries.
    quiet_ = true;
    cboCommentPenColor_->clear();
    for (int pen = 1; pen <= 7; ++pen)
      cboCommentPenColor_->addItem(cboPenColor_[pen - 1]->currentText());
    cboCommentPenColor_->setCurrentIndex(
        cboCommentPenColor_->findText(cboPenColor_[0]->currentText()));
    quiet_ = false;
  });
  // Covers the case where the attempt above ends early; otherwise quiet_ would stay set and later
  // edits would no longer enable Apply.
  quiet_ = false;
  // The pointer turns null if the dialog is destroyed while the document updates, and no member
  // may be touched after that.
  QPointer<frmOptionsPlotter> self(this);
  if (frmPlotter *doc = editedDocument_) {
    doc->setComments(workComments_);
    doc->RefreshPlotter();
  }
  if (!self) return;
  pointer(false);
  // From here on Cancel returns to the comments just applied.
  savedComments_ = workComments_;
}

void frmOptionsPlotter::cmdOK_Click() {
  if (cmdApply_->isEnabled()) cmdApply_Click();
  hide();
}

void frmOptionsPlotter::cmdCancel_Click() {
  QPointer<frmOptionsPlotter> self(this);
  // Runs even when nothing is pending, because a crosshair can be active without any edit.
  if (frmPlotter *doc = editedDocument_) doc->cancelCrossHair();
  // An enabled Apply means there are changes to take back. Added or removed comments are already
  // visible in the document, so reloading the settings is not enough and the saved comments are
  // put back too.
  if (cmdApply_->isEnabled()) {
    pointer(true);
    attempt([&] { loadSettings(); });
    if (frmPlotter *doc = editedDocument_) {
      doc->setComments(savedComments_);
      // The document's own redraw: it also takes a rubber band rectangle off first.
      doc->RefreshPlotter();
    }
    if (!self) return;
    pointer(false);
  }
  hide();
}

// Qt calls this for Esc and for the window's close button, so both undo pending changes just as
// Cancel does.
void frmOptionsPlotter::reject() { cmdCancel_Click(); }

overlay::Comment frmOptionsPlotter::commentFromControls() const {
  overlay::Comment c;
  c.x = txtCommentsX_->text();
  c.y = txtCommentsY_->text();
  // An index of -1 becomes 0, so a comment without a selection is Small and uses pen 1. The
  // position texts are taken over without any check.
  c.sizeIndex = std::max(0, cboCharacterSize_->currentIndex());
  c.colorIndex = std::max(0, cboCommentPenColor_->currentIndex());
  c.text = TxtComments_->text();
  return c;
}

void frmOptionsPlotter::cmdAdd_Click() {
  // An empty text adds nothing and leaves the document and the Apply button alone.
  if (TxtComments_->text().isEmpty()) return;
  overlay::append(workComments_, commentFromControls());
  QPointer<frmOptionsPlotter> self(this);
  if (frmPlotter *doc = editedDocument_) {
    // The document shows the comment before Apply is pressed; savedComments_ stays untouched so
    // that Cancel can remove it.
    doc->setComments(workComments_);
    doc->RefreshPlotter();
  }
  if (!self) return;
  fillCommentList();
  // Cancel restores the saved comments only while Apply is enabled, so this step is part of the
  // undo.
  cmdApply_->setEnabled(true);
}

void frmOptionsPlotter::cmdRemove_Click() { removeSelected(false); }

// Modify is a removal followed by an append of what the controls hold, so the comment gets a new
// index.
void frmOptionsPlotter::cmdEdit_Click() { removeSelected(true); }

bool frmOptionsPlotter::removeSelected(bool modify) {
  pointer(true);
  const int sel = cboCommentList_->currentIndex();
  // Entry 0 stands for a new comment and has no commands, so it maps to -1, as does a missing
  // selection. removeAt refuses that value, and the method ends with nothing changed.
  const qsizetype k = sel > 0 ? qsizetype(cboCommentList_->itemData(sel).toLongLong()) : -1;
  if (!overlay::removeAt(workComments_, k)) {
    pointer(false);
    return false;
  }
  // A modified comment moves to the end of the list.
  if (modify) overlay::append(workComments_, commentFromControls());
  QPointer<frmOptionsPlotter> self(this);
  if (frmPlotter *doc = editedDocument_) {
    doc->setComments(workComments_);
    doc->RefreshPlotter();
  }
  if (!self) return false;
  // The stored indexes are stale after a removal: with comments at 2 and 6, removing the first
  // moves the second to 2. Refilling also clears the text field, so commentFromControls has to
  // read the controls before this point.
  fillCommentList();
  cmdApply_->setEnabled(true);
  pointer(false);
  return true;
}

// ----- the lists -----------------------------------------------------------------------------------

void frmOptionsPlotter::fillCommentList() {
  // An empty list gets the two leading commands here, so the first comment appended later starts
  // at index 2.
  if (workComments_.isEmpty()) workComments_ = overlay::emptyOverlay();
  // Clearing reports index -1, which commentSelected ignores. The first entry then becomes
  // current, which clears the text field and leaves only Add enabled.
  cboCommentList_->clear();
  cboCommentList_->addItem(QStringLiteral("(New Comment)"), qlonglong(-1));
  cboCommentList_->setCurrentIndex(0);
  for (const auto &[label, index] : overlay::entries(workComments_))
    cboCommentList_->addItem(label, qlonglong(index));
}

void frmOptionsPlotter::commentSelected(int index) {
  // This happens while the list is being cleared, when there is no entry to show.
  if (index < 0) return;
  if (index == 0) {
    cmdAdd_->setEnabled(true);
    cmdRemove_->setEnabled(false);
    cmdEdit_->setEnabled(false);
    TxtComments_->clear();
  } else {
    cmdAdd_->setEnabled(false);
    cmdRemove_->setEnabled(true);
    cmdEdit_->setEnabled(true);
    const overlay::ReadBack r =
        overlay::readBack(workComments_, qsizetype(cboCommentList_->itemData(index).toLongLong()));
    // Only the parts that could be read are taken over; for the others the controls keep what they
    // show.
    if (r.x) txtCommentsX_->setText(*r.x);
    if (r.y) txtCommentsY_->setText(*r.y);
    // readBack yields only 0 to 2 for the size, so the upper limit is enough here. The colour
    // below needs both limits, because a pen of 0 reads back as -1.
    if (r.sizeIndex && *r.sizeIndex < cboCharacterSize_->count())
      cboCharacterSize_->setCurrentIndex(*r.sizeIndex);
    if (r.colorIndex && *r.colorIndex >= 0 && *r.colorIndex < cboCommentPenColor_->count())
      cboCommentPenColor_->setCurrentIndex(*r.colorIndex);
    if (r.text) TxtComments_->setText(*r.text);
  }
  // Merely selecting a comment therefore enables Apply, even if nothing is edited afterwards.
  changed();
}

void frmOptionsPlotter::thicknessChosen() {
  const bool thin = cboLineStyle_->currentIndex() == 0;
  // Line types can be chosen only with the Thin thickness. A disabled list keeps its selection,
  // and loadOptionValuesToPlotter still passes it on.
  for (QComboBox *t : cboLineType_) t->setEnabled(thin);
}

void frmOptionsPlotter::penModeChosen() {
  // Only the caption on the user pens page changes here; the mode itself is read from the option
  // buttons when the values are saved or transferred.
  if (optUser_->isChecked())
    lblPenColorSelection_->setText(QStringLiteral("User pen colors/line styles selected"));
  else if (optDefaultcolor_->isChecked())
    lblPenColorSelection_->setText(QStringLiteral("Default pen colors/solid line style selected"));
  else if (optMonochrome_->isChecked())
    lblPenColorSelection_->setText(
        QStringLiteral("All black pen colors, user line style selected"));
}

void frmOptionsPlotter::changed() {
  // Code that changes controls on its own account sets quiet_ around the change and has to reset
  // it afterwards.
  if (!quiet_) cmdApply_->setEnabled(true);
}

}  // namespace norvik::plotter
