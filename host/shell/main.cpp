// NorvikHost: the multiple-document window that captures from instruments through add-ins.
#include "host/commands/host_commands.h"
#include "host/shell/heap_settings.h"
#include "host/shell/host_documents.h"
#include "host/shell/single_instance.h"
#include "host/shell/startup.h"

#include <QApplication>

int main(int argc, char **argv) {
  // Before any thread starts, so that every thread inherits the mask.
  norvik::host::pinToFirstProcessor();
  norvik::host::keepLargeBlocksInHeap();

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
