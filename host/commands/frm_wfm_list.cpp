/*
 * Lets the user tick waveforms of one capture and hands back their names and record numbers. A
 * caller clears the list, adds its waveforms, runs the dialog, and then reads the return state and
 * the selections. Showing the dialog rebuilds the upper list, which picks its first row and so
 * fills the lower one. An index stored on each lower item leads from a tick back to its record.
 */
#include "host/commands/frm_wfm_list.h"

#include "platform/runtime/runtime.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

namespace norvik::hostcmd {

namespace {
// Each item of the lower list keeps its index into records_ under this role, so that waveforms
// with equal names stay distinct.
constexpr int kRecordRole = Qt::UserRole + 1;
}

frmWfmList::frmWfmList(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmWfmList"));
  setWindowTitle(QStringLiteral("Select Waveform to Export..."));
  auto *grid = new QGridLayout(this);
  lvwCapture_ = new QTreeWidget;
  lvwCapture_->setObjectName(QStringLiteral("lvwCapture"));
  lvwCapture_->setRootIsDecorated(false);
  lvwCapture_->setHeaderLabels({QStringLiteral("Time Captured"), QStringLiteral("Sampling Rate")});
  lvwWaveform_ = new QListWidget;
  lvwWaveform_->setObjectName(QStringLiteral("lvwWaveform"));
  auto *all = new QPushButton(QStringLiteral("Select All"));
  all->setObjectName(QStringLiteral("cmdSelectAll"));
  auto *clear = new QPushButton(QStringLiteral("Clear Selection"));
  clear->setObjectName(QStringLiteral("cmdClearAll"));
  auto *okButton = new QPushButton(QStringLiteral("OK"));
  okButton->setObjectName(QStringLiteral("cmdOK"));
  auto *cancelButton = new QPushButton(QStringLiteral("Cancel"));
  cancelButton->setObjectName(QStringLiteral("cmdCancel"));
  grid->addWidget(lvwCapture_, 0, 0, 1, 4);
  grid->addWidget(lvwWaveform_, 1, 0, 1, 4);
  grid->addWidget(all, 2, 0);
  grid->addWidget(clear, 2, 1);
  grid->addWidget(okButton, 2, 2);
  grid->addWidget(cancelButton, 2, 3);
  connect(lvwCapture_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem *item) { chooseCapture(lvwCapture_->indexOfTopLevelItem(item)); });
  connect(all, &QPushButton::clicked, this, [this] { selectAll(true); });
  connect(clear, &QPushButton::clicked, this, [this] { selectAll(false); });
  connect(okButton, &QPushButton::clicked, this, &frmWfmList::ok);
  connect(cancelButton, &QPushButton::clicked, this, &frmWfmList::cancel);
}

// Entry 0 stays a blank placeholder so that real records count from 1. After two additions
// records_ has three entries, and the indices in use are 1 and 2.
void frmWfmList::clearList() {
  records_.assign(1, Record{});
  lvwWaveform_->clear();
}

// A waveform beyond the limit is dropped without notice. With the placeholder the vector holds at
// most 32768 entries, so the highest index is 32767, the largest signed 16-bit value.
void frmWfmList::addWaveform(const QString &WfmName, double XInc, double XOrg,
                             const QString &TimeCapture) {
  // The record count is a 16-bit number.
  if (records_.size() > 32767) return;
  records_.push_back(Record{WfmName, XInc, XOrg, TimeCapture});
}

void frmWfmList::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  activate();
}

void frmWfmList::activate() {
  lvwCapture_->clear();
  for (const Record &r : records_) {
    // Skips the placeholder, and also leaves out a waveform that has no capture time.
    if (r.time.isEmpty()) continue;
    bool known = false;
    for (int i = 0; i < lvwCapture_->topLevelItemCount() && !known; ++i)
      known = lvwCapture_->topLevelItem(i)->text(0) == r.time;
    if (known) continue;
    // The second column shows the interval of the first record with this time; later records of
    // the same capture do not change it.
    auto *item = new QTreeWidgetItem({r.time, rt::numberText(r.xInc) + QStringLiteral("s")});
    lvwCapture_->addTopLevelItem(item);
  }
  if (lvwCapture_->topLevelItemCount() > 0) {
    lvwCapture_->setCurrentItem(lvwCapture_->topLevelItem(0));
    chooseCapture(0);
  }
  lvwCapture_->setFocus();
}

// An invalid row, such as -1, leaves the lower list empty. Choosing a row rebuilds the list, so
// earlier ticks are lost.
void frmWfmList::chooseCapture(int row) {
  lvwWaveform_->clear();
  QTreeWidgetItem *capture = lvwCapture_->topLevelItem(row);
  if (!capture) return;
  const QString time = capture->text(0);
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].time != time) continue;
    auto *item = new QListWidgetItem(records_[i].name, lvwWaveform_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(kRecordRole, int(i));
  }
}

void frmWfmList::selectAll(bool ticked) {
  for (int i = 0; i < lvwWaveform_->count(); ++i)
    lvwWaveform_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Only the lower list is read, so the result comes from a single capture. With records 2 and 5
// ticked, selection_ has three entries, the first one blank, and selectedRecords_ is {2, 5}.
void frmWfmList::ok() {
  selection_ = QStringList{QString()};
  selectedRecords_.clear();
  for (int i = 0; i < lvwWaveform_->count(); ++i) {
    QListWidgetItem *item = lvwWaveform_->item(i);
    if (item->checkState() != Qt::Checked) continue;
    selection_ << item->text();
    selectedRecords_.push_back(item->data(kRecordRole).toInt());
  }
  // The results are in place before done(), because that ends a modal run and the caller reads
  // them next.
  returnState_ = 1;
  done(QDialog::Accepted);
  hide();
}

// Drops the selection of an earlier run, since the same dialog object serves the next export.
void frmWfmList::cancel() {
  selection_ = QStringList{QString()};
  selectedRecords_.clear();
  returnState_ = 2;
  done(QDialog::Rejected);
  hide();
}

}  // namespace norvik::hostcmd
