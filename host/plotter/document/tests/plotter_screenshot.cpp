// Shows a screen document drawn from the plot fixture, with two comments placed through the
// options dialog and the time stamp, in a multiple-document window, and saves a screenshot of it.
// Run under a display (xvfb-run) with the PNG path as argument, and a second path for a
// screenshot of the options dialog on its User Pens tab; not a test.
#include "host/plotter/document/tests/plotter_test_support.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>

#include <cstdio>

using namespace norvik::plotter;

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [OPTIONS.png]\n", argv[0]);
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);

  QMainWindow main;
  main.setWindowTitle(QStringLiteral("Quelvar Norvik"));
  auto *area = new QMdiArea;
  main.setCentralWidget(area);
  main.resize(1000, 760);
  main.show();

  norvik::plotter::test::FakeHost host;
  auto *doc = new frmPlotter(&host);
  doc->setWindowTitle(QStringLiteral("Screen1"));
  QMdiSubWindow *sub = area->addSubWindow(doc);
  sub->resize(900, 660);
  sub->show();
  doc->plotter()->setIncludeTimeStamp(true);
  doc->setHPGL2BinaryData(norvik::plotter::test::plotFixture());
  doc->Plot();

  frmOptionsPlotter *o = host.plotterOptions();
  o->setEditedDocument(doc);
  o->showOnTab(frmOptionsPlotter::CommentsTab);
  const struct {
    const char *text, *x, *y;
    int size, color;
  } comments[] = {{"Peak 1.2 V", "180", "640", 2, 4}, {"rising edge", "520", "300", 1, 1}};
  for (const auto &c : comments) {
    o->txtCommentsX()->setText(QString::fromLatin1(c.x));
    o->txtCommentsY()->setText(QString::fromLatin1(c.y));
    o->cboCharacterSize()->setCurrentIndex(c.size);
    o->cboCommentPenColor()->setCurrentIndex(c.color);
    o->TxtComments()->setText(QString::fromLatin1(c.text));
    o->cmdAdd_Click();
  }
  o->cmdOK_Click();
  if (argc > 2) o->showOnTab(frmOptionsPlotter::UserPensTab);

  int status = 1;
  QTimer::singleShot(500, [&] {
    const QPixmap shot = main.screen()->grabWindow(main.winId());
    status = shot.save(output, "PNG") ? 0 : 1;
    if (argc > 2 &&
        !o->screen()->grabWindow(o->winId()).save(QString::fromLocal8Bit(argv[2]), "PNG"))
      status = 1;
    app.quit();
  });
  app.exec();
  return status;
}
