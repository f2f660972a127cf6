// The setup file format: header fields in the ANSI code page, each ended by "|", then the
// learn-string bytes.
#include "addins/common/setup_file.h"
#include "platform/files/safe_save.h"
#include "platform/automation/error.h"
#include "platform/runtime/runtime.h"
#include "platform/automation/errors.h"

#include <QFile>

namespace norvik::addin {

namespace {

// A file of exactly this size is still read; one byte more and readAll gives no data.
constexpr qsizetype kMaxFileBytes = qsizetype(1) << 30;

// Reads fields from the bytes of a file; a field must end with "|" inside the data.
struct FieldReader {
  // Held by reference, so the bytes must outlive the reader.
  const QByteArray &data;
  qsizetype pos = 0;
  // The bar is consumed but not returned: "12||" gives "12", then an empty text, then nullopt. A
  // missing bar leaves pos where it was.
  std::optional<QString> next() {
    const qsizetype bar = data.indexOf('|', pos);
    if (bar < 0) return std::nullopt;
    QString f = rt::fromAnsi(QByteArrayView(data).sliced(pos, bar - pos));
    pos = bar + 1;
    return f;
  }
};

// `opened` separates a file that cannot be opened from one that is empty or too large; the latter
// two both come back as no bytes.
QByteArray readAll(const QString &path, bool *opened) {
  QFile f(path);
  *opened = f.open(QIODevice::ReadOnly);
  if (!*opened) return {};
  if (f.size() > kMaxFileBytes) return {};
  return f.readAll();
}

}  // namespace

// The header's length counts its own digits and their bar, so it can gain a digit by being added.
// With t = 96, h0 = 96 + 2 + 1 = 99 keeps two digits and stands; with t = 97, h0 = 100 needs
// three, so the result is 101.
qsizetype CSetupFile::headerLength(qsizetype t) {
  const auto digits = [](qsizetype v) { return qsizetype(QString::number(v).size()); };
  const qsizetype h0 = t + digits(t) + 1;
  return digits(h0) == digits(t) ? h0 : h0 + 1;
}

// The order of the fields is the file format, and readFrom relies on it. Sizes are taken after
// conversion to ANSI, so they count bytes, not characters.
QByteArray CSetupFile::header() const {
  const qsizetype l = LearnString ? LearnString->size() : 0;
  QByteArray rest;
  for (const QString &f :
       {FileType, QStringLiteral("1"), Model, Manufacturer, SerialNumber, version, UserComments,
        Description, ReservedField1, ReservedField2, ReservedField3, QString::number(l)}) {
    rest += rt::toAnsi(f);
    rest += '|';
  }
  return QByteArray::number(headerLength(rest.size())) + '|' + rest;
}

bool CSetupFile::isACompatibleFile(const QString &path) {
  return isACompatibleFile(path, QStringLiteral("scp"));
}

// Looks at the first three fields only: a length, which must be present but is not checked, the
// type in any letter case, and a format number of exactly "1".
bool CSetupFile::isACompatibleFile(const QString &path, const QString &fileType) {
  bool opened = false;
  const QByteArray data = readAll(path, &opened);
  if (!opened) return false;
  FieldReader r{data};
  if (!r.next()) return false;
  const auto type = r.next();
  if (!type || type->compare(fileType, Qt::CaseInsensitive) != 0) return false;
  const auto ver = r.next();
  return ver && *ver == QLatin1String("1");
}

void CSetupFile::writeTo(const QString &path) const {
  files::SafeSave f(path);
  if (!f.open())
    throw ComError::runtime(rterr::kPathFileAccess,
                            QStringLiteral("Path/File access error: %1").arg(path));
  // The chain stops at the first failure, so commit is reached only when the header and any learn
  // string were written.
  const bool ok = f.write(header()) && (!LearnString || f.write(*LearnString)) && f.commit();
  if (!ok)
    throw ComError::runtime(
        75,
        QStringLiteral("The setup file could not be written: %1 (%2)").arg(path, f.errorString()));
}

// Only a file that cannot be opened throws. Data that ends early or does not add up returns
// quietly, with the fields read so far already assigned and LearnString unchanged.
void CSetupFile::readFrom(const QString &path) {
  bool opened = false;
  const QByteArray data = readAll(path, &opened);
  if (!opened)
    throw ComError::runtime(rterr::kFileNotFound, QStringLiteral("File not found: %1").arg(path));
  FieldReader r{data};
  const auto h = r.next();
  const auto type = r.next();
  if (!h || !type) return;
  if (type->compare(FileType, Qt::CaseInsensitive) == 0 && !r.next()) return;
  // The null entry stands for Description: its field is read to keep the position right, then
  // dropped.
  QString *fields[] = {&Model,  &Manufacturer,   &SerialNumber,   &version,       &UserComments,
                       nullptr, &ReservedField1, &ReservedField2, &ReservedField3};
  for (QString *target : fields) {
    const auto f = r.next();
    if (!f) return;
    if (target) *target = *f;
  }
  const auto lText = r.next();
  if (!lText) return;
  bool okL = false, okH = false;
  const qlonglong l = lText->trimmed().toLongLong(&okL);
  const qlonglong hv = h->trimmed().toLongLong(&okH);
  // After the last header field, pos is the number of header bytes consumed, so it must equal the
  // length declared at the start.
  if (!okL || !okH || l < 0 || hv != r.pos) return;
  // The declared length is checked against the bytes that are really there.
  if (l > data.size() - r.pos) return;
  // No learn string and an empty one are both written as length 0, and both read back as none.
  if (l == 0)
    LearnString.reset();
  else
    LearnString = data.mid(r.pos, qsizetype(l));
}

}  // namespace norvik::addin
