// The screen document window: its start from the saved options, plotting and redrawing, the
// scroll bars, closing with the save question, the options dialog following activation, and
// documents closed while pending events run in the middle of their drawing.
#include "host/plotter/document/tests/plotter_test_support.h"
#include "host/plotter/engine/plotter_simulator.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>

namespace norvik::plotter {
namespace {

using norvik::plotter::test::FakeHost;
using norvik::plotter::test::makeDocument;
using norvik::plotter::test::plotFixture;

// Converting to RGB32 first gives one QRgb per pixel whatever the source format, and the mask
// leaves the alpha byte out of the comparison. An empty image has no rows and gives false.
bool anyPixelOf(const QImage &img, QRgb colour) {
  const QImage x = img.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < x.height(); ++y) {
    const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(y));
    for (int c = 0; c < x.width(); ++c)
      if ((p[c] & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  }
  return false;
}

TEST(PlotterWindow, NewDocumentStartsFromTheSavedOptions) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  auto doc = makeDocument(&host);
  EXPECT_EQ(doc->objectName(), QStringLiteral("frmPlotter"));
  // A new document counts as unsaved before anything has been plotted.
  EXPECT_TRUE(doc->isDirty());
  EXPECT_FALSE(doc->isBitMap());
  EXPECT_FALSE(doc->isHPGL2Picture());
  // The test never asks for the dialog itself, so it exists here only because creating the
  // document requested it from the host.
  ASSERT_TRUE(host.options);
  EXPECT_EQ(host.options->editedDocument(), doc.get());
  EXPECT_FALSE(host.options->isVisible());

  // Empty settings: zoom 95, grey, Courier New, no time stamp, thin lines, the user pens.
  clsPlotterSimulator *p = doc->plotter();
  EXPECT_EQ(doc->zoom(), 95);
  EXPECT_EQ(p->backcolor(), 0xE0E0E0u);
  EXPECT_EQ(p->plotterFontName(), QStringLiteral("Courier New"));
  EXPECT_FALSE(p->includeTimeStamp());
  EXPECT_EQ(p->lineThickness(), 1);
  EXPECT_FALSE(p->isMonochrome());
  EXPECT_FALSE(p->isDefaultPenColors());
  // An OleColor holds red in its lowest byte, the reverse of QRgb: 0xFF for pen 2 is red and
  // 0xFF0000 for pen 5 is blue.
  const OleColor pens[7] = {0x0, 0xFF, 0xFF00, 0xFFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};
  for (int pen = 1; pen <= 7; ++pen) {
    EXPECT_EQ(p->penColor(pen), pens[pen - 1]) << pen;
    EXPECT_EQ(p->penLineType(pen), 0) << pen;
  }
}

TEST(PlotterWindow, PlotAndRedrawFitTheDrawingIntoTheWindow) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  auto doc = makeDocument(&host, QSize(800, 600));
  doc->setHPGL2BinaryData(plotFixture());
  // Cleared first, so that the dirty flag checked below must come from Plot().
  doc->setDirty(false);
  doc->Plot();
  EXPECT_TRUE(doc->isHPGL2Picture());
  EXPECT_FALSE(doc->isBitMap());
  EXPECT_TRUE(doc->isDirty());
  EXPECT_TRUE(doc->HPGL2StringCommands().elements().contains(QStringLiteral("SP2")));
  EXPECT_LT(doc->HPGL2StringCommands().size(), 100) << "an SC shortens the cut list";
  // Page shape 0.7727 in a window wider than that: as high as the window.
  EXPECT_EQ(doc->picPlotter()->height(), 600);
  // The fixture's IP spans 10000 by 7727 units, hence the shape. 600 / 0.7727 is about 776.5, and
  // the tolerance of 1 accepts rounding either way, to 776 or 777.
  EXPECT_NEAR(doc->picPlotter()->width(), 600 / 0.7727, 1);
  EXPECT_EQ(doc->picPlotter()->pos(), QPoint(0, 0));
  const QImage drawn = doc->FormPicture();
  EXPECT_TRUE(anyPixelOf(drawn, qRgb(255, 0, 0))) << "the trace in pen 2";
  EXPECT_TRUE(anyPixelOf(drawn, qRgb(0xE0, 0xE0, 0xE0))) << "the grey background";
  // The hourglass was shown and taken back.
  ASSERT_FALSE(host.pointers.empty());
  // Only the last pointer matters: leaving out the reset to 0 on some path would leave the
  // hourglass standing.
  EXPECT_EQ(host.pointers.back(), 0);

  // A redraw after a resize fits the drawing again; the command list is replayed unchanged.
  doc->resize(1000, 500);
  doc->setZoom(50);
  doc->RefreshPlotter();
  // The picture takes the full window height although the zoom is now 50, so the zoom does not
  // scale the picture widget.
  EXPECT_EQ(doc->picPlotter()->height(), 500);
  EXPECT_EQ(doc->zoom(), 50);
  EXPECT_EQ(doc->FormPicture().size(), doc->picPlotter()->size());

  // Command strings given by an add-in are drawn by a redraw.
  doc->setHPGL2StringCommands(
      HPGL2CommandArray::fromTexts({QStringLiteral("SP1"), QStringLiteral("PA0,0"),
                                    QStringLiteral("PD"), QStringLiteral("PA6000,5000")}));
  doc->RefreshPlotter();
  // A redraw must keep the form, because the document file stores texts and variants differently.
  EXPECT_EQ(doc->HPGL2StringCommands().form, HPGL2CommandArray::Form::Texts);
  EXPECT_TRUE(anyPixelOf(doc->FormPicture(), qRgb(0, 0, 0)));
}

TEST(PlotterWindow, ScrollBarsFollowThePictureAndTheWindow) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  auto doc = makeDocument(&host, QSize(400, 300));
  const int bar = doc->barSize();
  ASSERT_EQ(bar, 20);
  struct Case {
    const char *name;
    QSize picture;
    bool h, v;
  };
  // One bar takes 20 pixels from the other direction and can so force the second bar. A 401 x 300
  // picture needs the horizontal bar, which leaves 280 rows for 300, so the vertical one appears
  // too. A 380 x 320 picture needs the vertical bar and just fits the 380 columns beside it.
  const Case cases[] = {
      {"as tall as the window and narrow", QSize(400, 300), false, false},
      {"as tall as the window and wider", QSize(401, 300), true, true},
      {"shorter by less than a bar, narrow", QSize(380, 290), false, false},
      {"taller, narrower by less than a bar", QSize(390, 320), true, true},
      {"taller, narrower by a bar", QSize(380, 320), false, true},
      {"short and wider", QSize(500, 200), true, false},
      {"short and narrow", QSize(200, 200), false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    doc->picPlotter()->surface().resize(c.picture);
    // Qt sends no resize event for an unchanged size, so the window goes to another size and back
    // to get a layout at exactly 400 x 300.
    doc->resize(401, 301);  // a resize lays the bars out
    doc->resize(400, 300);
    EXPECT_EQ(!doc->hScroll()->isHidden(), c.h);
    EXPECT_EQ(!doc->vScroll()->isHidden(), c.v);
    EXPECT_EQ(!doc->filler()->isHidden(), c.h || c.v);
    if (c.h) {
      // The range includes a bar's width even when the other bar is hidden: the 500 x 200 picture
      // gives 500 + 20 - 400 = 120.
      EXPECT_EQ(doc->hScroll()->maximum(), c.picture.width() + bar - 400);
    }
    if (c.v) {
      EXPECT_EQ(doc->vScroll()->maximum(), c.picture.height() + bar - 300);
    }
  }
  // The last case hid all three widgets, yet they keep the places laid out for 400 x 300: each bar
  // stops 20 pixels short of the corner, which the filler covers.
  EXPECT_EQ(doc->hScroll()->geometry(), QRect(0, 280, 380, 20));
  EXPECT_EQ(doc->vScroll()->geometry(), QRect(380, 0, 20, 280));
  EXPECT_EQ(doc->filler()->geometry(), QRect(380, 280, 20, 20));

  // Scrolling moves the picture; a bar that goes away takes it back to the origin.
  doc->picPlotter()->surface().resize(QSize(700, 900));
  doc->resize(401, 300);
  doc->resize(400, 300);
  // Both values lie inside the ranges, 700 + 20 - 400 = 320 and 900 + 20 - 300 = 620, so neither
  // is clamped.
  doc->hScroll()->setValue(50);
  doc->vScroll()->setValue(120);
  EXPECT_EQ(doc->picPlotter()->pos(), QPoint(-50, -120));
  doc->picPlotter()->surface().resize(QSize(100, 100));
  doc->resize(401, 300);
  EXPECT_EQ(doc->picPlotter()->pos(), QPoint(0, 0));
}

TEST(PlotterWindow, ClosingAsksToSaveUnsavedChanges) {
  struct Case {
    const char *name;
    bool dirty;
    // Zero can mark "no question" because none of the message box answers has that value.
    int answer;  // 0: no question expected
    bool saveSucceeds;
    bool closes;
  };
  const Case cases[] = {
      {"opened from a file, unchanged", false, 0, false, true},
      {"Cancel keeps it open", true, ui::vbCancel, false, false},
      {"No closes it", true, ui::vbNo, false, true},
      {"Yes and a cancelled Save As keeps it open", true, ui::vbYes, false, false},
      {"Yes and a saved document closes", true, ui::vbYes, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each case, so the message box count below starts at zero.
    norvik::test::ScopedScriptedUi ui;
    FakeHost host;
    auto doc = makeDocument(&host);
    doc->setCaption(QStringLiteral("Screen3"));
    doc->setDirty(c.dirty);
    frmPlotter *raw = doc.get();
    // saveAs() returns nothing, so the dirty flag is all that tells the two Yes cases apart:
    // close() has to look at it again after the call to learn whether the saving succeeded.
    host.onSaveAs = [&] {
      if (c.saveSucceeds) raw->setDirty(false);
    };
    // Shown beforehand, since the check at the end would otherwise hold for a dialog that was
    // never open.
    host.options->showOnTab(0);
    // The answer must be queued before close(), which asks its question inside the call.
    if (c.answer) ui.answerMessageBox(c.answer);
    EXPECT_EQ(doc->close(), c.closes);
    // An assertion rather than an expectation, because element 0 is read next.
    ASSERT_EQ(ui.messageBoxes.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(ui.messageBoxes[0].prompt,
                QStringLiteral("Do you want to save the changes you made to Screen3"));
      EXPECT_EQ(ui.messageBoxes[0].style, ui::vbYesNoCancel | ui::vbExclamation);
      EXPECT_EQ(ui.messageBoxes[0].title, QStringLiteral("Quelvar Norvik"));
    }
    EXPECT_EQ(host.saveAsCalls, c.answer == ui::vbYes ? 1 : 0);
    EXPECT_FALSE(host.options->isVisible()) << "hidden, also when the closing was cancelled";
  }
}

TEST(PlotterWindow, AnotherChildWindowTakingTheActivationHidesTheOptions) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  // The area takes ownership of the documents added to it. Being declared after the host, it is
  // destroyed first, so the documents go while their host still exists.
  QMdiArea area;
  area.resize(900, 700);
  area.show();
  auto *first = new frmPlotter(&host);
  auto *second = new frmPlotter(&host);
  QMdiSubWindow *s1 = area.addSubWindow(first);
  QMdiSubWindow *s2 = area.addSubWindow(second);
  s1->show();
  s2->show();
  // The second window was shown last, so the first is activated explicitly; otherwise activating
  // the second later might change nothing.
  area.setActiveSubWindow(s1);
  host.options->setEditedDocument(first);
  host.options->showOnTab(2);
  // Guards the final check, which a dialog that never opened would also satisfy.
  ASSERT_TRUE(host.options->isVisible());
  area.setActiveSubWindow(s2);
  EXPECT_FALSE(host.options->isVisible());
}

TEST(PlotterWindow, DocumentClosedWhilePendingEventsRunIsNotDrawnInto) {
  // The plot's SC lets pending events run; the user closes the document meanwhile.
  {
    norvik::test::ScopedScriptedUi ui;
    FakeHost host;
    auto doc = makeDocument(&host);
    doc->setHPGL2BinaryData(plotFixture());
    // Destroys the document while its own Plot() is still on the call stack. After pending events
    // have run, Plot() must find out that the object is gone before it touches a member.
    ui.onDoEvents([&] { doc.reset(); });
    // The call goes through a plain pointer because the callback empties the unique_ptr meanwhile.
    frmPlotter *raw = doc.get();
    raw->Plot();
    EXPECT_FALSE(doc);
    EXPECT_GE(ui.doEventsCalls, 1);
  }
  // Closed but not yet deleted: the rest of the plot is not drawn.
  {
    norvik::test::ScopedScriptedUi ui;
    FakeHost host;
    auto doc = makeDocument(&host);
    // A clean document closes without the save question, for which no answer is queued here.
    doc->setDirty(false);
    doc->setHPGL2BinaryData(plotFixture());
    ui.onDoEvents([&] { doc->close(); });
    doc->Plot();
    EXPECT_FALSE(doc->isVisible());
    // In the fixture the pen 2 trace follows the SC, so a red pixel would mean that drawing went
    // on after the close.
    EXPECT_FALSE(anyPixelOf(doc->FormPicture(), qRgb(255, 0, 0))) << "the trace after the SC";
  }
  // A PCL raster is shown as one picture: no pending events run while it is, so the document
  // cannot go away in the middle.
  {
    norvik::test::ScopedScriptedUi ui;
    FakeHost host;
    auto doc = makeDocument(&host);
    QByteArray pcl("\x1b*r1A");
    for (int i = 0; i < 20; ++i) pcl += QByteArray("\x1b*b2W\xff\x0f", 8);
    pcl += "\x1b*rB";
    // Would destroy the document if the raster path ran pending events; the document surviving and
    // the count of zero both show that it does not.
    ui.onDoEvents([&] { doc.reset(); });
    EXPECT_TRUE(doc->PCLtoBMP(pcl));
    ASSERT_TRUE(doc);
    EXPECT_EQ(ui.doEventsCalls, 0);
    // Two bytes a row make 16 pixels, and one transfer per row makes 20 rows.
    EXPECT_EQ(doc->PictureBMP().size(), QSize(16, 20));
  }
}

TEST(PlotterWindow, PrintingGoesThroughTheMainWindow) {
  norvik::test::ScopedScriptedUi ui;
  FakeHost host;
  auto doc = makeDocument(&host);
  doc->printFrm(true);
  doc->printFrm(false);
  EXPECT_EQ(host.prints, (std::vector<bool>{true, false}));
  doc->printPreview();
  EXPECT_TRUE(ui.messageBoxes.empty());
  // The host now throws from its preview, and the document must turn that into a message box
  // instead of letting the exception out.
  host.previewFails = true;
  doc->printPreview();
  ASSERT_EQ(ui.messageBoxes.size(), 1u);
  EXPECT_TRUE(
      ui.messageBoxes[0].prompt.startsWith(QStringLiteral("The document can't be printed.")));

  // The print preview draws the document's picture into its place, keeping its shape.
  doc->setHPGL2StringCommands(
      HPGL2CommandArray::fromTexts({QStringLiteral("SP2"), QStringLiteral("PA0,0"),
                                    QStringLiteral("PD"), QStringLiteral("PA6000,5000")}));
  doc->RefreshPlotter();
  QImage page(400, 400, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  doc->renderPicture(painter, QRectF(0, 0, 400, 400));
  // Painting has to end before the page's pixels are read.
  painter.end();
  bool reddish = false;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb c = page.pixel(x, y);
      // Scaling can blend the thin line with the grey around it, so a clear excess of red over
      // green is accepted instead of pure red.
      reddish = reddish || qRed(c) - qGreen(c) > 60;
    }
  EXPECT_TRUE(reddish) << "the line, scaled";
  // The page was filled white and the picture's background is grey, so white near the top shows
  // that the picture was not stretched over the whole square.
  EXPECT_EQ(page.pixel(200, 2), qRgb(255, 255, 255)) << "wider than high: centred with white above";
}

}  // namespace
}  // namespace norvik::plotter
