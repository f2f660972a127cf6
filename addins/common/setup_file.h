#pragma once
// CSetupFile: one instrument setup file (".scp"): identifying text fields in a "|"-separated
// header whose first field is the header's own length, then the setup bytes (learn string).
#include <QByteArray>
#include <QString>

#include <optional>

namespace norvik::addin {

class CSetupFile {
 public:
  QString Model;
  QString Manufacturer = QStringLiteral("Quelvar Measurement Systems");
  QString version;
  QString UserComments;
  QString SerialNumber;
  QString ReservedField1, ReservedField2, ReservedField3;
  std::optional<QByteArray> LearnString;  // nullopt: nothing
  // The file-type token and the header text of this kind of setup file.
  QString FileType = QStringLiteral("scp");
  QString Description = QStringLiteral("YOV Standard Setup File, Version: 1");

  // Whether the file is a setup file of this format and version; never fails.
  static bool isACompatibleFile(const QString &path);
  // The same for the setup files of another file-type token ("cfg").
  static bool isACompatibleFile(const QString &path, const QString &fileType);
  // Writes the record; the file is replaced as a whole or not at all. Throws when it cannot be written.
  void writeTo(const QString &path) const;
  // Fills the record from the file. Throws when the file cannot be opened; a damaged file ends
  // the read silently with the learn string unchanged.
  void readFrom(const QString &path);

  // The header length for the sum T of fields 2 to 13 with their separators.
  static qsizetype headerLength(qsizetype t);
  QByteArray header() const;
};

}  // namespace norvik::addin
