// NorvikHost: the multiple-document window that captures from instruments through add-ins.
#include "host/commands/host_commands.h"
#include "host/shell/host_documents.h"
#include "host/shell/single_instance.h"
#include "host/shell/startup.h"

#include <QApplication>

#include <malloc.h>

int main(int argc, char **argv) {
  // Before any thread starts, so that every thread inherits the mask.
  norvik::host::pinToFirstProcessor();
  // Captured waveforms are arrays of tens of megabytes. Served from the heap and kept there after
  // release, the next capture reuses pages already mapped instead of faulting in fresh ones, which
  // costs more than the transfer itself.
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1024 << 20);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("NorvikHost"));
  QApplication::setOrganizationName(QStringLiteral("Quelvar"));

  norvik::host::SingleInstance guard;
  norvik::host::HostDocuments documents;
  norvik::host::HostEnvironment env;
  env.documents = &documents;
  auto window = norvik::host::startHost(guard, std::move(env));
  if (!window) return 0;
  norvik::hostcmd::installCommands(*window);
  return QApplication::exec();
}
