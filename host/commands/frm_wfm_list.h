#pragma once
// frmWfmList: picks the waveform documents of one capture for a QVB export. The upper list
// groups the added waveforms by capture time; the lower one lists the waveforms of the chosen
// capture with check boxes. One dialog serves every export.
#include <QDialog>
#include <QStringList>

#include <vector>

class QTreeWidget;
class QListWidget;

namespace norvik::hostcmd {

class frmWfmList : public QDialog {
  Q_OBJECT
 public:
  explicit frmWfmList(QWidget *parent = nullptr);

  void clearList();
  void addWaveform(const QString &WfmName, double XInc, double XOrg, const QString &TimeCapture);
  // Index 0 empty, then the ticked names in list order.
  QStringList selectedNames() const { return selection_; }
  // The records (from 1, in the order added) behind entries 1..n of selectedNames.
  std::vector<int> selectedRecords() const { return selectedRecords_; }
  int16_t returnState() const { return returnState_; }

  // Fills the upper list and selects its first row (what activation does).
  void activate();
  // Lists the waveforms of upper row `row`.
  void chooseCapture(int row);
  void selectAll(bool ticked);
  void ok();
  void cancel();

  QTreeWidget *captures() const { return lvwCapture_; }
  QListWidget *waveforms() const { return lvwWaveform_; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  struct Record {
    QString name;
    double xInc = 0, xOrg = 0;
    QString time;
  };
  std::vector<Record> records_{Record{}};
  QStringList selection_;
  std::vector<int> selectedRecords_;
  int16_t returnState_ = 0;
  QTreeWidget *lvwCapture_ = nullptr;
  QListWidget *lvwWaveform_ = nullptr;
};

}  // namespace norvik::hostcmd
