/*
 * Builds the error dialog's widgets in the constructor and fills them from the setters' values
 * when it is first shown. The setters therefore have to run before that; text set later appears
 * only when the text is next switched. From then on the clicks drive two separate states: which
 * text is visible and which help reference opens next. Continue and reject() both end in
 * done(kContinueResult).
 */
#include "servers/errors/error_dialog.h"

#include "platform/ui/ui.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvik::errors {

namespace {

// A push button inside a QDialog is auto-default unless told otherwise, and Enter would then press
// it. Both flags are cleared so that no button reacts that way.
QPushButton *makeButton(const QString &text, const QString &name, QWidget *parent) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

ErrorDialog::ErrorDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CErrMsgBox"));
  setWindowTitle(QStringLiteral("Error"));
  setModal(true);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("messageText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  detailsButton_ = makeButton(QStringLiteral("Details"), QStringLiteral("detailsButton"), this);
  helpButton_ = makeButton(QStringLiteral("Help"), QStringLiteral("helpButton"), this);
  continueButton_ = makeButton(QStringLiteral("Continue"), QStringLiteral("continueButton"), this);

  // 208 x 214 dialog units: buttons 50 units wide, evenly spread under the text.
  const QFontMetrics fm(font());
  // A horizontal dialog unit is a quarter of the average character width, a vertical one an eighth
  // of the font height. Hundredths keep the fraction in integer arithmetic: a width of 7 gives
  // 175, and 50 units are 8750 / 100 = 87 pixels.
  const int unitX = qMax(1, fm.averageCharWidth()) * 100 / 4;  // hundredths of a pixel
  const int unitY = qMax(1, fm.height()) * 100 / 8;
  // At least 50 units wide, and wide enough for every caption a button takes.
  int buttonWidth = 50 * unitX / 100;
  for (const char *caption :
       {"Details", "Short Message", "Help", "Next Help", "Last Help", "Continue"}) {
    // As a child of the dialog the probe measures with the dialog's font; it is destroyed at the
    // end of each pass.
    QPushButton probe(QString::fromLatin1(caption), this);
    buttonWidth = qMax(buttonWidth, probe.sizeHint().width());
  }
  // Fixed at the widest caption, so the buttons keep their size when their texts change.
  for (QPushButton *b : {detailsButton_, helpButton_, continueButton_})
    b->setFixedWidth(buttonWidth);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(detailsButton_);
  buttons->addStretch(1);
  buttons->addWidget(helpButton_);
  buttons->addStretch(1);
  buttons->addWidget(continueButton_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(text_, 1);
  layout->addLayout(buttons);
  resize(208 * unitX / 100, 214 * unitY / 100);

  connect(detailsButton_, &QPushButton::clicked, this, &ErrorDialog::toggleDetails);
  connect(helpButton_, &QPushButton::clicked, this, &ErrorDialog::openNextHelp);
  connect(continueButton_, &QPushButton::clicked, this, [this] { done(kContinueResult); });
}

ErrorDialog::~ErrorDialog() = default;

void ErrorDialog::initDialog() {
  // Set here and not in showEvent, so a direct call before showing also counts and the first show
  // does not repeat it.
  initialized_ = true;
  setWindowTitle(caption_);
  showingDetails_ = detailsFirst_;
  detailsButton_->setText(showingDetails_ ? QStringLiteral("Short Message")
                                          : QStringLiteral("Details"));
  showText();
  helpIndex_ = 0;
  if (!helpButton_) {
    assertBox(QStringLiteral("InitDialog"), QStringLiteral("Help button handle == NULL!"));
    return;
  }
  helpButton_->setText(QStringLiteral("Help"));
  helpButton_->setEnabled(!help_.empty());
}

void ErrorDialog::showEvent(QShowEvent *event) {
  if (!initialized_) initDialog();
  QDialog::showEvent(event);
}

// QDialog's own reject() would close with result 0 instead of 2.
void ErrorDialog::reject() { done(kContinueResult); }

QString ErrorDialog::displayForm(const QString &text) {
  QString shown = text;
  // CR LF pairs go first: with the lone CRs first, "a\r\nb" would end up with two line breaks.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QString ErrorDialog::shownText() const { return text_->toPlainText(); }

void ErrorDialog::showText() {
  text_->setPlainText(displayForm(showingDetails_ ? details_ : shortMessage_));
}

void ErrorDialog::toggleDetails() {
  showingDetails_ = !showingDetails_;
  detailsButton_->setText(showingDetails_ ? QStringLiteral("Short Message")
                                          : QStringLiteral("Details"));
  showText();
}

// helpIndex_ is the reference this click opens, and the caption is then set for the following
// click. With three references the clicks open 0, 1 and 2, and the caption goes from "Help" to
// "Next Help", "Last Help" and back to "Help".
void ErrorDialog::openNextHelp() {
  const int n = int(help_.size());
  if (n == 0) return;
  if (helpIndex_ < 0 || helpIndex_ >= n) helpIndex_ = 0;
  const HelpReference &ref = help_[size_t(helpIndex_)];
  // Only a local help file reaches the launcher; a name that cannot be opened is the viewer's
  // business, and the cycle goes on all the same.
  if (isLocalHelpFileName(ref.helpFile)) ui::services().openHelp(ref.helpFile, ref.helpContext);

  if (helpIndex_ == 0) {
    // A single reference keeps index 0 and the caption "Help", so each click opens it again.
    if (n < 2) return;
    helpIndex_ = 1;
    helpButton_->setText(n == 2 ? QStringLiteral("Last Help") : QStringLiteral("Next Help"));
  } else if (helpIndex_ == n - 1) {
    helpButton_->setText(QStringLiteral("Help"));
    helpIndex_ = 0;
  } else {
    ++helpIndex_;
    if (helpIndex_ == n - 1) helpButton_->setText(QStringLiteral("Last Help"));
  }
}

}  // namespace norvik::errors
