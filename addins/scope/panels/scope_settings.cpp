#include "addins/scope/panels/scope_settings.h"

#include "addins/scope/core/scope_addin.h"

namespace norvik::scope {

ScopeSettingsFrame::ScopeSettingsFrame(AddinModule &module, QWidget *parent) : QWidget(parent), module_(module) {}
ScopeSettingsFrame::~ScopeSettingsFrame() = default;
void ScopeSettingsFrame::setMaskOptionsEnabled(bool) {}
void ScopeSettingsFrame::runSelected(QWidget *) {}

}  // namespace norvik::scope
