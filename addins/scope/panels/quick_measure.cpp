#include "addins/scope/panels/quick_measure.h"

#include "addins/scope/core/scope_addin.h"

namespace norvik::scope {

QuickMeasurePanel::QuickMeasurePanel(AddinModule &module, QWidget *parent) : QWidget(parent), module_(module) {}
QuickMeasurePanel::~QuickMeasurePanel() = default;
bool QuickMeasurePanel::EnableMeasurements() { return false; }
void QuickMeasurePanel::setSourceNames(const QStringList &) {}
void QuickMeasurePanel::measure() {}
void QuickMeasurePanel::measureNew() {}
void QuickMeasurePanel::selectAll() {}
void QuickMeasurePanel::clearAll() {}
void QuickMeasurePanel::saveMeaData() {}
void QuickMeasurePanel::source1Chosen() {}
void QuickMeasurePanel::source2Chosen() {}

}  // namespace norvik::scope
