#pragma once
// Test support for the add-ins: the modules of bin/Add_ins registered and created by ProgID,
// and NorvikHost capturing from them into the documents a test hands it (the host's real ones or
// doubles). Each test program works on its own copy of the program folder, so nothing it runs
// writes into the build tree.
#include "host/shell/document_factory.h"
#include "host/shell/host_documents.h"
#include "host/shell/main_window.h"
#include "platform/automation/dispatch.h"
#include "testing/sim/instrument.h"

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace norvik::test {

// The program folder of this test program (the build tree's bin/ laid out again in its private
// folder, made at the first call), its add-in folder, and the key the host hands over.
QString programDir();
QString addInDir();
inline const QString kHostKey = QStringLiteral("Quelvar\\Brevane\\Norvik");

// The module "<deliverable>.so" of addInDir() loaded and registered, and an object of its class
// created by ProgID "<deliverable>.<className>".
ComPtr<IDispatch> createAddIn(const QString &deliverable,
                              const QString &className = QStringLiteral("INorvik"));

// NorvikHost shown with the add-ins of addInDir() (registered by regsvr, created by ProgID),
// capturing into `documents`, at `geometry` when one is given; `menu` gets its Instrument menu's
// entries.
std::unique_ptr<host::MainWindow> openHost(host::DocumentFactory &documents, QStringList &menu,
                                           const QRect &geometry = {});

// Captures from the menu entry (with or without its dialog); returns the documents it added.
QList<QWidget *> captureFrom(host::MainWindow &window, const QStringList &menu,
                             const QString &entry, bool dialog = false);

// Output a working instrument may send that must still arrive whole: a pause of a second in the
// middle, and pieces of 256 bytes every 120 ms.
struct OutputShape {
  const char *what;
  sim::Fault::Kind kind;
  int delayMs;
  int bytes;
};
inline constexpr OutputShape kPausedOrPaced[] = {
    {"a pause of 1 s in the middle", sim::Fault::Kind::Pause, 1000, 0},
    {"256 bytes every 120 ms", sim::Fault::Kind::Paced, 120, 256},
};

// A small BMP image of one colour, of kSmallBmpSize: paced output of it stays short.
inline constexpr QSize kSmallBmpSize(24, 16);
QByteArray smallBmp(const QColor &colour);

// The host with its documents: the real ones by default, or doubles.
template <class Documents = host::HostDocuments>
struct AddinHost {
  Documents docs;
  QStringList menu;
  std::unique_ptr<host::MainWindow> window = openHost(docs, menu);
  QList<QWidget *> capture(const QString &entry, bool dialog = false) {
    return captureFrom(*window, menu, entry, dialog);
  }
};

}  // namespace norvik::test
