#pragma once
// The error dialog: a read-only text that shows the short message or the details, a button
// that switches between them ("Details" / "Short Message"), a button that opens the help
// references one after the other ("Help", "Next Help", "Last Help") and "Continue", which
// closes it with result 2 (as do Escape and the close box). No button is the default button.
//
// Object names: "messageText", "detailsButton", "helpButton", "continueButton".
#include "servers/errors/formatting.h"

#include <QDialog>

#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace norvik::errors {

class ErrorDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kContinueResult = 2;

  explicit ErrorDialog(QWidget *parent = nullptr);
  ~ErrorDialog() override;

  // Filled before the dialog opens.
  void setCaption(const QString &caption) { caption_ = caption; }
  void setShortMessage(const QString &text) { shortMessage_ = text; }
  void setDetails(const QString &text) { details_ = text; }
  void setDetailsFirst(bool detailsFirst) { detailsFirst_ = detailsFirst; }
  void setHelpReferences(std::vector<HelpReference> help) { help_ = std::move(help); }

  // Sets the caption, the text and the buttons from what was filled in; runs when shown.
  void initDialog();

  bool showingDetails() const { return showingDetails_; }
  // The text as the edit box shows it (line ends as line feeds).
  QString shownText() const;
  int nextHelpIndex() const { return helpIndex_; }
  QPushButton *detailsButton() const { return detailsButton_; }
  QPushButton *helpButton() const { return helpButton_; }
  QPushButton *continueButton() const { return continueButton_; }

  // What a text looks like in the edit box: CR LF and lone CRs as line breaks.
  static QString displayForm(const QString &text);

 public slots:
  void reject() override;  // Escape and the close box: the Continue command

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void toggleDetails();
  void openNextHelp();
  void showText();

  QString caption_;
  QString shortMessage_;
  QString details_;
  bool detailsFirst_ = false;
  std::vector<HelpReference> help_;
  int helpIndex_ = 0;
  bool showingDetails_ = false;
  bool initialized_ = false;

  QPlainTextEdit *text_ = nullptr;
  QPushButton *detailsButton_ = nullptr;
  QPushButton *helpButton_ = nullptr;
  QPushButton *continueButton_ = nullptr;
};

}  // namespace norvik::errors
