#pragma once
// The host's numbered string table and the names the code uses for some of its rows.
#include <QString>

#include <optional>
#include <vector>

namespace norvik::host {

// Symbolic row ids.
enum StringId : int {
  cTagNumberPoints = 114,
  ERR_NoConnection = 115,
  ERR_IncorrectModel = 116,
  ERR_NoConnectionTryAgain = 117,
  MSG_PointsAvailable = 118,
  cTagNotConnected = 121,
  ERR_SavingFile = 201,
  ERR_RetrieveScopeData = 202,
  ERR_LoadingFile = 203,
  ERR_ToolbarGetData = 204,
  ERR_FileNotSupported = 205,
  ERR_CantPrintDoc = 206,
  MSG_ADDIN_VERSION = 207,
  cTagSaveTextData = 1117,
  cTagSaveBinaryData = 1118,
  cTagGettingData = 1119,
  MSG_AlreadyOpen = 1129,
  MSG_PlotterHint = 1147,
  SELECT_INSTRUMENT = 1148,
};

// The text of row id, or nullopt when the table holds no text for it.
std::optional<QString> findResString(int id);

// Every id that holds a text, ascending.
std::vector<int> resStringIds();

}  // namespace norvik::host
