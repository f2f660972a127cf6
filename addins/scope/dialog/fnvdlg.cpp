#include "addins/scope/dialog/fnvdlg.h"

#include "addins/scope/core/scope_addin.h"

namespace norvik::scope {

FNVdlgFenwy::FNVdlgFenwy(AddinModule &module, QWidget *parent) : QDialog(parent), module_(module) {}

FNVdlgFenwy::~FNVdlgFenwy() = default;

}  // namespace norvik::scope
