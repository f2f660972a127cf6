#pragma once
// frmOptionsPlotter: the modeless options dialog of the screen documents, one for the whole
// program. It edits the appearance of the plot (zoom, background, label font, line thickness,
// time stamp, pen mode), the user pens (colour and line style of pens 1 to 7) and the comment
// overlay of its active document. Appearance and pens are kept in the settings store under the
// host's key, sections "Appearance" and "Comments"; line styles are not stored.
//
// Comments act on the document at once (Add, Remove and Modify redraw it); Apply commits them,
// Cancel returns the document to the overlay the dialog was shown with.
//
// Controls carry their fixed names as objectName and their string ids in the "tag" property;
// the pen rows are arrays: objectName "lblPen", "cboPenColor", "cboLineType" with the dynamic
// property "index" 1 to 7.
#include "host/plotter/document/comment_overlay.h"
#include "host/plotter/engine/hpgl2_command_array.h"

#include <QDialog>
#include <QPointer>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace norvik::plotter {

class IPlotterHost;
class frmPlotter;

class frmOptionsPlotter : public QDialog {
  Q_OBJECT

 public:
  // Tab indexes of showOnTab.
  enum Tab { AppearanceTab = 0, UserPensTab = 1, CommentsTab = 2 };

  explicit frmOptionsPlotter(IPlotterHost *host = nullptr, QWidget *parent = nullptr);
  ~frmOptionsPlotter() override;

  // The document the dialog edits.
  void setEditedDocument(frmPlotter *doc) { editedDocument_ = doc; }
  frmPlotter *editedDocument() const { return editedDocument_; }
  // Shows the dialog modeless on a tab, with the active document's overlay to edit.
  void showOnTab(int optTab);
  // Pushes the dialog's values into the active document's emulator (nothing is redrawn).
  void loadOptionValuesToPlotter();
  // Puts a font name into the font box (Apply stays as it is).
  void setOptionFontName(const QString &name);

  // The comment overlay being edited and the one Cancel returns to.
  const HPGL2CommandArray &workComments() const { return workComments_; }
  const HPGL2CommandArray &savedComments() const { return savedComments_; }

  // Settings.
  void loadSettings();
  void saveSettings();

  // ----- controls -----------------------------------------------------------------------------
  QTabWidget *SSTab1() const { return SSTab1_; }
  QPushButton *cmdOK() const { return cmdOK_; }
  QPushButton *cmdCancel() const { return cmdCancel_; }
  QPushButton *cmdApply() const { return cmdApply_; }
  QComboBox *cboBackground() const { return cboBackground_; }
  QComboBox *cboZoom() const { return cboZoom_; }
  QComboBox *CboFontName() const { return CboFontName_; }
  QComboBox *cboLineStyle() const { return cboLineStyle_; }
  QCheckBox *chkDate() const { return chkDate_; }
  QRadioButton *optUser() const { return optUser_; }
  QRadioButton *optDefaultcolor() const { return optDefaultcolor_; }
  QRadioButton *optMonochrome() const { return optMonochrome_; }
  QLabel *lblPenColorSelection() const { return lblPenColorSelection_; }
  QLabel *lblPen(int pen) const { return lblPen_.at(pen - 1); }
  QComboBox *cboPenColor(int pen) const { return cboPenColor_.at(pen - 1); }
  QComboBox *cboLineType(int pen) const { return cboLineType_.at(pen - 1); }
  QComboBox *cboCommentList() const { return cboCommentList_; }
  QLineEdit *TxtComments() const { return TxtComments_; }
  QLineEdit *txtCommentsX() const { return txtCommentsX_; }
  QLineEdit *txtCommentsY() const { return txtCommentsY_; }
  QComboBox *cboCommentPenColor() const { return cboCommentPenColor_; }
  QComboBox *cboCharacterSize() const { return cboCharacterSize_; }
  QPushButton *cmdAdd() const { return cmdAdd_; }
  QPushButton *cmdRemove() const { return cmdRemove_; }
  QPushButton *cmdEdit() const { return cmdEdit_; }

  // The buttons' actions.
  void cmdApply_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdAdd_Click();
  void cmdRemove_Click();
  void cmdEdit_Click();

  // Esc and the window's close box act as Cancel.
  void reject() override;

 private:
  void buildDialog();
  void fillLists();
  void arrangePenRows();
  void fillCommentList();
  void commentSelected(int index);
  void thicknessChosen();
  void penModeChosen();
  void changed();
  bool removeSelected(bool modify);
  overlay::Comment commentFromControls() const;
  void pointer(bool hourglass);

  IPlotterHost *host_;
  QPointer<frmPlotter> editedDocument_;
  HPGL2CommandArray workComments_;
  HPGL2CommandArray savedComments_;
  bool quiet_ = false;  // programmatic changes that do not enable Apply

  QTabWidget *SSTab1_ = nullptr;
  QPushButton *cmdOK_ = nullptr, *cmdCancel_ = nullptr, *cmdApply_ = nullptr;
  QLabel *lblBackgroundColor_ = nullptr, *lblZoom_ = nullptr, *lblFontName_ = nullptr,
         *Label4_ = nullptr;
  QComboBox *cboBackground_ = nullptr, *cboZoom_ = nullptr, *CboFontName_ = nullptr,
            *cboLineStyle_ = nullptr;
  QCheckBox *chkDate_ = nullptr;
  QGroupBox *fraPenColors_ = nullptr;
  QRadioButton *optUser_ = nullptr, *optDefaultcolor_ = nullptr, *optMonochrome_ = nullptr;
  QLabel *lblPenColorSelection_ = nullptr;
  QGroupBox *fraPenOptions_ = nullptr;
  std::array<QLabel *, 7> lblPen_{};
  std::array<QComboBox *, 7> cboPenColor_{};
  std::array<QComboBox *, 7> cboLineType_{};
  QComboBox *cboCommentList_ = nullptr;
  QLineEdit *TxtComments_ = nullptr, *txtCommentsX_ = nullptr, *txtCommentsY_ = nullptr;
  QComboBox *cboCommentPenColor_ = nullptr, *cboCharacterSize_ = nullptr;
  QPushButton *cmdAdd_ = nullptr, *cmdRemove_ = nullptr, *cmdEdit_ = nullptr;
};

}  // namespace norvik::plotter
