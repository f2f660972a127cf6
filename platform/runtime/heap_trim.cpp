/*
 * Runs malloc_trim from a zero-delay timer on the application object; a static flag merges further
 * requests until that timer fires.
 */
#include "platform/runtime/heap_trim.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

namespace norvik::rt {

void trimHeapSoon() {
  static bool pending = false;
  if (!QCoreApplication::instance()) {
    malloc_trim(0);
    return;
  }
  if (pending) return;
  pending = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    pending = false;
    malloc_trim(0);
  });
}

}  // namespace norvik::rt
