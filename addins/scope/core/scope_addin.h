#pragma once
// The oscilloscope add-in's core: the module-wide state of one loaded build (settings key, the
// scope session object, the utilities' session and model table, the error handler, the
// run-after-capture flag), the scope session CScope, the utilities, the waveform reader and
// the contract class INorvik that the host creates by ProgID and calls by member name.
#include "addins/common/setup_file.h"
#include "addins/common/utilities.h"
#include "addins/scope/core/family.h"
#include "addins/scope/log.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/io/session.h"
#include "shared/error_handler.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

namespace norvik::scope {

class AddinModule;
class FNVdlgFenwy;

// Texts of the add-in's string table; the empty text for an id it lacks.
QString addinString(const Family &family, int32_t id);

// Reads "key" of "[section]" from an .ini file: sections and keys without regard to letter
// case, the value as written (commas kept) without surrounding blanks or one pair of quotes,
// at most 499 characters. nullopt when the file, the section or the key is missing.
std::optional<QString> readIniValue(const QString &path, const QString &section,
                                    const QString &key);

using addin::CSetupFile;
// Sending one command or reading one reply on an optional session: a missing session fails.
using addin::need;

// The scope session: its own I/O session, identification flags and the channel count.
class CScope {
 public:
  explicit CScope(AddinModule &module) : module_(module) {}

  // What the identification found out (the build's identify strategy sets it).
  struct Identity {
    bool mso = false, ver3 = false, ver52 = false;
    bool pellin = false;  // a Pellin-series instrument (builds with a Pellin-series marker)
    int16_t fwMajor = 0;
  };

  bool IsMSO() const { return id_.mso; }
  bool IsVer3() const { return id_.ver3; }
  bool IsVer52() const { return id_.ver52; }
  bool IsPellinSerie() const { return id_.pellin; }
  int16_t ChannelCount() const { return channelCount_; }
  int16_t firmwareMajor() const { return id_.fwMajor; }
  Identity &identity() { return id_; }
  AddinModule &module() const { return module_; }
  const QString &model() const { return model_; }
  io::Session *session() const { return session_.get(); }

  void Output(const QString &cmd);
  void StopRunning() { Output(QStringLiteral(":STOP")); }
  void SetRun() { Output(QStringLiteral(":RUN")); }
  void RunSingle() { Output(QStringLiteral(":SINGLE")); }
  void ChanDisp(int16_t chan, bool disp);
  bool IsChanDisp(const QString &chan);
  // Whether the source is displayed; nothing when the instrument did not answer, or answered
  // something else than a truth value.
  std::optional<bool> displayState(const QString &chan);
  // ":MATH:DISP?": whether the math function is shown; false when the instrument cannot tell.
  bool IsMathDisp();
  bool IsAnyOneDisp();
  bool IsRunning();
  void SaveChanState();
  void RestoreChanState();
  void Disconnect() { session_.reset(); }
  bool Connect(const QString &conn);
  void SetStopMode(bool startOfReading);

  // Screen image into a new temporary file named in filePath; error set on failure (message 202).
  void GetBitMap(QString &filePath, bool &error, bool gray, bool invert);
  void GetTIFF(QString &filePath);
  void GetMask(QString &filePath);
  void LoadTIFF(QString &filePath);
  void LoadMask(const QString &filePath);
  static void WriteBytesToFile(const QString &path, const QByteArray &bytes, bool &error);
  // The path with everything from its last point replaced by ext (".tif"); unchanged without a point.
  static QString changeExtension(const QString &path, const QString &ext);
  // "header" + 8 digits of n + the n bytes of the file; refuses empty and oversized files.
  static QByteArray uploadMessage(QByteArrayView header, const QByteArray &file);

 private:
  AddinModule &module_;
  Identity id_;
  QString address_;
  int16_t channelCount_ = 0;
  std::unique_ptr<io::Session> session_;
  QString model_;
  std::array<QString, 5> chanStates_;
  std::array<QString, 3> podStates_;
  bool wasRunning_ = false;
};

// The module of shared procedures: connection and model check, the module session, the model
// table, acquisition checks, source names and axis descriptions.
class Utilities {
 public:
  explicit Utilities(AddinModule &module) : module_(module) {}

  bool isSupportedModel(const QString &reply) const;
  bool isConnected(const QString &address, bool showError, QString &model, bool &connected);
  // Why the last isConnected failed to reach the instrument (the I/O error's words); empty after
  // a success or a wrong model.
  const QString &connectFailure() const { return connectFailure_; }
  void setRunStopMode(bool start);
  void checkMaxPointsSetup(bool &returnToDialog);
  // The operand and number of a source name. A name with "MATH" gives mathOperand (" Func"
  // when empty) and 5.
  static void getSourceOperand(QString &source, int32_t &number, const QString &mathOperand = {});
  // A math source asks mathQuery for its function.
  static QString getXYDescription(io::Session *session, const QString &source, int16_t bit,
                                  QStringView mathQuery = u":FUNCtion:OPERation?");
  static bool transfersAsWords(io::Session *session, const QString &source);
  void loadModelTable();
  static QString exponentPrefix(const QString &exponent);
  // The unit prefix letter of a power of ten ("M", "k", "m", "u", "n", "p"); null for the others.
  static QString prefixLetter(int exponent);

  QString iniPath() const;
  io::Session *session() const { return session_.get(); }
  void releaseSession() { session_.reset(); }
  const QString &modelList() const { return modelList_; }
  const QString &channelList() const { return channelList_; }
  const QStringList &modelArray() const { return modelArray_; }
  const QString &supportedText() const { return supportedText_; }

 private:
  AddinModule &module_;
  std::unique_ptr<io::Session> session_;
  bool wasRunning_ = false;
  QString connectFailure_;
  QString modelList_, channelList_, supportedText_;
  QStringList modelArray_;
};

// Everything one loaded build shares between its INorvik objects.
class AddinModule {
 public:
  AddinModule(const Family &family, QString modulePath);
  ~AddinModule();

  const Family &family() const { return family_; }
  const QString &modulePath() const { return modulePath_; }
  QString string(int32_t id) const { return addinString(family_, id); }

  QString settingsKey;
  bool runAfterCapture = false;
  CScope &scope();
  // The capture dialog, created on first use and kept while the add-in is loaded.
  FNVdlgFenwy &dialog();
  bool hasDialog() const { return dialog_ != nullptr; }
  Utilities utilities;
  // The error handler of the current capture (replaced at each capture).
  CErrorHandler &errors();
  void newErrorHandler();

  QString setting(const QString &name, const QString &fallback = {}) const;
  void saveSetting(const QString &name, const QString &value) const;

 private:
  const Family &family_;
  QString modulePath_;
  std::unique_ptr<CScope> scope_;
  std::unique_ptr<CErrorHandler> errors_;
  std::unique_ptr<FNVdlgFenwy> dialog_;
};

// The family waveform reader: one source as preamble block and samples.
namespace waveform {
// The points text sent to the instrument for the capture's number-of-points choice.
QString pointsText(const QString &choice);
// The samples of a capture's sources back to back in one array, as INorvik::AppendData leaves
// them in an empty YData when called for each source in turn: each block is read straight into
// its slice at the end of the array, neither zero-filled first nor copied after. The array keeps
// room for the blocks still expected, so it grows in place; what is left over is given back at
// the end. Byte samples joined with 16-bit ones are kept as 16-bit values.
class SampleJoin {
 public:
  // Memory to start from: the previous capture's array, when nothing else holds it any more.
  void reuse(SafeArray previous);
  // Blocks still expected after the next one (room is kept for them at its size).
  void expectMore(int blocks) { more_ = std::max(blocks, 0); }
  // Storage for a block of `count` elements of `type` (Integer or Byte) at the end of the
  // array, to be filled by the caller, then kept or dropped.
  uint8_t *slice(VarType type, size_t count);
  void keep();
  void drop();
  // A whole array of its own (Integer or Byte) appended.
  void append(const SafeArray &a);
  // The joined array, or Empty when nothing was kept.
  Variant take();

 private:
  void widen(size_t room);
  SafeArray spare_;
  SafeArray out_;
  size_t used_ = 0;
  SafeArray bytes_;  // a byte block read for a 16-bit array, widened when kept
  bool pending_ = false;
  int more_ = 0;
};

// ":WAVeform:PREamble?"'s reply (already asked for) into block elements 0 to 9.
void readPreamble(io::Session &s, std::array<double, 11> &block);
// A data block (already asked for) of big-endian 16-bit samples, or of bytes, read straight
// into its slice of `join`, or into `own` without one. Returns the number of samples.
int32_t readSamples(io::Session &s, bool word, SampleJoin *join, Variant &own);

// Reads one source into its slice of `join` (or, without one, into `samples`) and its preamble
// into block; cancel set when the reader's own steps fail. Returns false when the instrument read
// failed (message 202 shown): the source then has no new samples. `silent`, when given, is set
// when the read failed because the instrument stopped answering (a time-out).
bool acquireWaveform(AddinModule &m, io::Session *session, SampleJoin *join, Variant &samples,
                     std::array<double, 11> &block, const QString &points, const QString &source,
                     bool &cancel, bool *silent = nullptr);
}  // namespace waveform

// The contract class.
class INorvik : public Dispatchable<INorvik> {
 public:
  explicit INorvik(std::shared_ptr<AddinModule> module);
  static const DispatchTable<INorvik> &dispatchTable();

  // Members, as the host calls them.
  void AppendPreamble(const Variant &preamble);
  void AppendData(const Variant &ydata);
  static int16_t LShiftWord(int16_t w, int16_t c);
  static int16_t RShiftWord(int16_t w, int16_t c);
  void GetDataFromInstrument();
  QString numberPoints() const;
  void setNumberPoints(const QString &text);
  QString version() const;
  QString SupportedInstruments();
  QString instrumentAddress() const;
  void setInstrumentAddress(const QString &a);
  void setRegistryKey(const QString &key);
  QString ModifiedMenuName() const { return model_.isEmpty() ? menuName_ : model_; }

  bool Cancel = false;
  int32_t CountryCode = 0;
  int32_t DataType = 0;
  bool showDialog = false;
  int32_t ActionType = 0;
  Variant Preamble;
  Variant YData;
  QString XYDescription;
  QString BMPfilePath;

  AddinModule &module() { return *module_; }

 private:
  // The choices of one capture, as the dialog left them in the settings.
  struct Choices;
  void capture();
  // Shows the dialog when asked, and reads the capture's choices from the settings.
  Choices readChoices();
  // One connection attempt: connected, stopped with a new acquisition when asked, checked for
  // a maximum-points capture; returnToDialog when the check sends the user back to the dialog.
  bool connectAndAcquire(const Choices &c, bool &returnToDialog);
  // The listed sources and the pods' lines, then the build's extra sources, into YData.
  void readWaveforms(Choices &c, waveform::SampleJoin &joined);
  // After a read of this capture timed out, the instrument is taken for gone: the capture asks
  // it nothing more and names what it could not read.
  bool instrumentSilent_ = false;
  // Whether the source is displayed; the user is told when the instrument does not say.
  bool shownForCapture(const QString &source);
  // One source: whole (into its slice of `joined`), and as eight lines from lineOffset (0 or 8)
  // when lineOffset is not negative.
  void readSource(const QString &points, const QString &source, bool whole, int lineOffset,
                  std::array<double, 11> &block, waveform::SampleJoin &joined);
  void appendPodLines(const QString &pod, int offset, const SafeArray &src,
                      std::array<double, 11> &block, waveform::SampleJoin &joined);
  void readExtraSources(const QString &points, std::array<double, 11> &block,
                        waveform::SampleJoin &joined);
  // The source's (or its line's, bit 0 to 15) description appended to XYDescription.
  void addDescription(const QString &source, int16_t bit);
  void readScreenImage(const Choices &c);
  std::shared_ptr<AddinModule> module_;
  QString menuName_;
  QString model_;
};

// The public scope session class "<deliverable>.CScope": a container creates it by ProgID and
// calls its members by name. Each object has a scope session of its own on the loaded build's
// module state; the INorvik objects keep sharing the module's one (AddinModule::scope()).
class CScopeObject : public Implements<IDispatch> {
 public:
  explicit CScopeObject(std::shared_ptr<AddinModule> module);
  // The members in slot order; the Lumar build has IsVer52 before IsVer3 (ver52BeforeVer3), the
  // Pellin build IsPellinSerie after IsMSO, the math-display layout IsMathDisp after IsChanDisp.
  static const DispatchTable<CScopeObject> &dispatchTable(bool ver52BeforeVer3, bool pellin = false,
                                                          bool mathDisp = false);

  Variant invoke(QStringView name, InvokeKind kind, std::span<Variant> args) override;
  std::optional<int32_t> dispIdOfName(QStringView name) override;
  Variant invokeId(int32_t dispid, InvokeKind kind, std::span<Variant> args) override;
  QString typeName() override { return QStringLiteral("CScope"); }

  CScope &scope() { return scope_; }

 private:
  const DispatchTable<CScopeObject> &table() const;
  std::shared_ptr<AddinModule> module_;
  CScope scope_;
};

}  // namespace norvik::scope
