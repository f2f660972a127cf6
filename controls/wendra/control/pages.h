#pragma once
// The control's two property pages, shown by a container's property dialog for the selected
// controls (they work on the first): SessionProperties (address, time-out, read/write
// terminator) and InstrumentCommPage (a small terminal like the Instrument Communications
// window). Both reach the control by member name.
//
// The container's side of a page (IWendraPropertyPage, also as a component by class id): the
// widget, the selection, Apply, whether the page was changed, and the page's end.
#include "platform/automation/dispatch.h"
#include "servers/locale/qvrlocale.h"

#include <QCheckBox>
#include <QUuid>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace norvik::wendra {

inline const QUuid kSessionPropertiesClsid{
    QStringLiteral("{1C98F16D-068A-11D4-98C2-00108301CB39}")};
inline const QUuid kSessionPropertiesIid{QStringLiteral("{64068D27-072F-11D4-98C2-00108301CB39}")};
inline const QUuid kInstrumentCommPageClsid{
    QStringLiteral("{1C98F16B-068A-11D4-98C2-00108301CB39}")};
inline const QUuid kInstrumentCommPageIid{QStringLiteral("{64068D26-072F-11D4-98C2-00108301CB39}")};

// What both pages share with the container.
class WendraPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The selection changed: the page fills itself from the first control.
  virtual void setSelectedControls(const std::vector<ComPtr<IDispatch>> &controls) = 0;
  // Apply: the page's values go to the control (a page without values does nothing).
  virtual void applyChanges() {}
  // The property dialog closes.
  virtual void terminate() {}
  bool changed() const { return changed_; }

 signals:
  // The page was marked changed: the container enables its Apply button.
  void changedMarked();

 protected:
  void markChanged();
  void clearChanged() { changed_ = false; }
  ComPtr<IDispatch> control() const { return selected_.empty() ? nullptr : selected_.front(); }
  std::vector<ComPtr<IDispatch>> selected_;

 private:
  bool changed_ = false;
};

class SessionProperties : public WendraPage {
  Q_OBJECT
 public:
  explicit SessionProperties(QWidget *parent = nullptr);
  void setSelectedControls(const std::vector<ComPtr<IDispatch>> &controls) override;
  void applyChanges() override;
  void discover();  // the Find Address button

  QLineEdit *txtAddress = nullptr, *txtTimeout = nullptr;
  QPushButton *DiscoverBtn = nullptr;
  QComboBox *ReadWriteTerminatorCombo = nullptr;
  QCheckBox *Register[8] = {};
  QLineEdit *CurrentSREField = nullptr;

  // The value the ticked bits of the Status Register Enable helper make (bit n adds 2^n).
  uint8_t statusRegisterEnable() const;

 private:
  void showStatusRegisterEnable();
  bool busy_ = false;
  int16_t savedIndex_ = 0;
  bool discovering_ = false;
  ComPtr<locale::IQvrResource> resource_;
};

class InstrumentCommPage : public WendraPage {
  Q_OBJECT
 public:
  explicit InstrumentCommPage(QWidget *parent = nullptr);
  void setSelectedControls(const std::vector<ComPtr<IDispatch>> &controls) override;
  // Closing the property dialog closes the control's session.
  void terminate() override;

  QComboBox *CommandCombo = nullptr;
  QPlainTextEdit *ResultsBox = nullptr;
  QPushButton *OutputBtn = nullptr, *EnterBtn = nullptr, *ClearBtn = nullptr, *ReadSTBBtn = nullptr,
              *RSTBtn = nullptr, *IDNBTN = nullptr, *TSTBtn = nullptr, *ErrBtn = nullptr;
  QLabel *lblAddressString = nullptr, *CommMessage = nullptr;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  template <class F>
  void busyPointer(F &&work);
  bool busy_ = false;
  ComPtr<locale::IQvrResource> resource_;
};

// The container's view of a page object.
class IWendraPropertyPage : public virtual IUnknown {
 public:
  static QUuid iid() { return QUuid(QStringLiteral("{2D6E8B14-93A7-4C5F-8E21-7A0B4C9D6E38}")); }
  virtual WendraPage *page() = 0;  // null once the container deleted it
  virtual void setObjects(const std::vector<ComPtr<IDispatch>> &controls) = 0;
  virtual void apply() = 0;
  virtual bool isPageDirty() = 0;
  virtual void terminate() = 0;
};

// A new page object of the class (the class factories' products).
ComPtr<IUnknown> createSessionPropertiesPage();
ComPtr<IUnknown> createInstrumentCommPage();

}  // namespace norvik::wendra
