// Turns an HP-GL/2 file into a PNG with the plotter engine, as one program run: the process that
// bench_plotter times beside another HP-GL/2 to PNG converter run as a process.
//
// usage: plot_to_png IN.hgl OUT.png WIDTH HEIGHT
#include "host/plotter/engine/image_surface.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: plot_to_png IN.hgl OUT.png WIDTH HEIGHT\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // fonts for labels
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "plot_to_png: cannot read %s\n", argv[1]);
    return 1;
  }
  norvik::plotter::ImageSurface surface{QSize(std::atoi(argv[3]), std::atoi(argv[4]))};
  norvik::plotter::clsPlotterSimulator plotter;
  plotter.setPictureBox(&surface);
  plotter.setPlotterFontName(QStringLiteral("Courier New"));
  plotter.setHPGL2Data(in.readAll());
  plotter.Plot();
  if (!surface.image().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "plot_to_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
