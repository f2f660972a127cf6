#pragma once
// A scriptable instrument add-in for the host's tests. One build serves any number of copies:
// a copy's file name makes its ProgID ("qvrNVAlpha.so" -> "qvrNVAlpha.INorvik") and its class
// id, and the JSON file of the same base name beside it ("qvrNVAlpha.json") says what the
// add-in answers. Every call the host makes on the object is appended, in order, to the
// record file ("qvrNVAlpha.calls" beside the module unless the script names another).
//
// Script (every key optional):
//   "version": "4.2.1"          text of `version`; null or absent with "missing" makes it fail
//   "menuName": "Quelvar Fenwy Series"
//   "supportedInstruments": "A, B"
//   "missing": ["version", "Execute"]   members that do not exist on this add-in
//   "initialActionType": 0
//   "record": "/path/file"       where the calls are recorded
//   "captures": [ {...}, ... ]   one per GetDataFromInstrument, the last one repeats (the script
//                                is read again at each capture):
//      "cancel": false | [false, true]   value(s) of successive reads of Cancel after it
//      "actionType": 1,  "dataType": 8,  "modifiedMenuName": "MODEL 123"
//      "preamble": [11 numbers per waveform]
//      "ydata": {"type": "Integer" | "Byte", "values": [...]}
//      "xyDescription": "sec,Volt,Time,Volt"
//      "hpgl2": {"text": "IN;PU0,0;", "zeros": 3} | {"strings": ["IN", "SP1"]}
//      "pcl": {"base64": "..."} | {"text": "..."}
//      "image": "/path/of/picture.bmp"   copied to a fresh temporary file for BMPfilePath
//      "execute": "MS Sans Serif"        answer of Execute with Action 1
#include "platform/automation/dispatch.h"
#include "platform/automation/object.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace norvik::test {

class FakeAddIn : public Implements<IDispatch> {
 public:
  // modulePath: the module file of this copy (its script and record lie beside it).
  explicit FakeAddIn(const QString &modulePath);

  Variant invoke(QStringView name, InvokeKind kind, std::span<Variant> args) override;
  std::optional<int32_t> dispIdOfName(QStringView name) override;
  Variant invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) override;
  QString typeName() override { return QStringLiteral("INorvik"); }

  // Paths beside a module file.
  static QString scriptPathOf(const QString &modulePath);
  static QString recordPathOf(const QString &modulePath);

 private:
  Variant dispatch(const QString &member, InvokeKind kind, std::span<Variant> args);
  void readScript();
  void record(const QString &line);
  bool isMissing(const QString &member) const;
  void runCapture();
  QJsonObject currentCapture() const;

  QString modulePath_;
  QJsonObject script_;
  QString recordPath_;
  int captures_ = 0;
  int cancelReads_ = 0;

  int32_t actionType_ = 0;
  int32_t dataType_ = 0;
  bool cancel_ = false;
  bool showDialog_ = false;
  QString registryKey_;
  QString modifiedMenuName_;
  QString bmpFilePath_;
  QString xyDescription_;
  Variant preamble_;
  Variant ydata_;
  Variant hpgl2_;
  Variant pcl_;
  QString execute_;
};

}  // namespace norvik::test
