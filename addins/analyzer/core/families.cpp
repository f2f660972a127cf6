// What each analyzer add-in sets differently.
#include "addins/analyzer/core/analyzer.h"
#include "platform/io/io_error.h"

namespace norvik::analyzer {

QString errorText(const std::exception &e) {
  if (auto *ce = dynamic_cast<const ComError *>(&e)) return ce->info().description;
  if (auto *io = dynamic_cast<const io::IoError *>(&e)) return io->message();
  return QString::fromLocal8Bit(e.what());
}

const Family &nuvraFamily() {
  static const Family f{Kind::Nuvra,
                        QStringLiteral("qvrNVNuvra"),
                        QStringLiteral("Nuvra"),
                        1,
                        2,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B01}")),
                        QStringLiteral("Quelvar Vantry for the Nuvra"),
                        kModuleKey,
                        QString::fromLatin1(kSettingsSection),
                        QStringLiteral("Nuvra"),
                        {},
                        {}};
  return f;
}

const Family &quessaFamily() {
  static const Family f{Kind::Quessa,
                        QStringLiteral("qvrNVQuessa"),
                        QStringLiteral("Network Analyzer"),
                        1,
                        1,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B02}")),
                        kTitle,
                        QStringLiteral("Quelva\\Vantry"),
                        QString::fromLatin1(kSettingsSection),
                        QStringLiteral("Network Analyzer"),
                        {},
                        QStringLiteral("6211 6212 6213 6221 6222 6223")};
  return f;
}

const Family &rindalFamily() {
  static const Family f{Kind::Rindal,
                        QStringLiteral("qvrNVRindal"),
                        QStringLiteral("Rindal"),
                        1,
                        2,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B03}")),
                        QStringLiteral("Quelvar Vantry for the Rindal"),
                        {},
                        QStringLiteral("Rindal"),
                        QStringLiteral("IO address"),
                        QStringLiteral("GPIB::17"),
                        QStringLiteral("5621A 5625A")};
  return f;
}

const Family &tulvoFamily() {
  static const Family f{Kind::Tulvo,
                        QStringLiteral("qvrNVTulvo"),
                        QStringLiteral("Tulvex"),
                        1,
                        1,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B04}")),
                        QStringLiteral("Form1"),
                        QStringLiteral("Quelvar\\Vantry"),
                        QStringLiteral("Vantry"),
                        QStringLiteral("Tulvex"),
                        {},
                        {}};
  return f;
}

const Family &ostelFamily() {
  static const Family f{Kind::Ostel,
                        QStringLiteral("qvrNVOstel"),
                        QStringLiteral("Ostel"),
                        1,
                        2,
                        QUuid(QStringLiteral("{8E2A7C10-5D4B-4F61-B3A2-7C19E0D45B05}")),
                        QStringLiteral("Quelvar Vantry for the ZKOstel"),
                        QStringLiteral("Quelva\\Vantry"),
                        QStringLiteral("Ostel"),
                        QStringLiteral("I/O address"),
                        {},
                        {},
                        QStringLiteral("GPIB::11")};
  return f;
}

}  // namespace norvik::analyzer
