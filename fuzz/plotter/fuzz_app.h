#pragma once
// A headless application for the fuzz targets: label drawing needs the font database.
#include <QGuiApplication>

#include <cstdlib>

inline void startFuzzApplication() {
  static int argc = 1;
  static char name[] = "norvik-fuzz";
  static char *argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(argc, argv);
}
