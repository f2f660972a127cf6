#pragma once
// RecordingSurface: a PlotSurface that draws nothing and records every operation, with fixed
// text metrics (a character is 0.6 em wide, a line 1.2 em high, 1 em = the font size in points
// at 96 dots per inch), so that tests see exactly what the emulator asked for.
#include "host/plotter/engine/plot_surface.h"

#include <QStringList>

#include <vector>

namespace norvik::plotter {

class RecordingSurface : public PlotSurface {
 public:
  struct Op {
    enum Kind { Line, Point, Text, Cls, Resize, SetPicture, CommitPicture, Repaint } kind;
    QPointF from, to;              // user units (Point and Text use from)
    QPointF deviceFrom, deviceTo;  // pixels, at the time of the call
    OleColor color = 0;
    int width = 1, style = 0, mode = CopyPen;
    QString text;  // Text: the string; font in fontName/fontSize
    QString fontName;
    double fontSize = 0;
    QSize size;  // Resize
  };

  explicit RecordingSurface(QSize parentSize = QSize(1000, 800), QSize size = QSize(1000, 800));

  QSize size() const override { return size_; }
  void resize(QSize pixels) override;
  QSize parentSize() const override { return parent_; }
  void setParentSize(QSize s) { parent_ = s; }
  bool isPrinter() const override { return printer_; }
  void setPrinter(bool p) { printer_ = p; }

  void setPicture(const QImage &picture) override;
  QImage picture() const override { return pic_; }
  void commitPicture() override;
  QImage image() const override { return QImage(); }
  void repaint() override;

  const std::vector<Op> &ops() const { return ops_; }
  void clearOps() { ops_.clear(); }
  // Readable form of the operations, one a line, for example
  //   line 0,0 100,50 &HFF w1 s0          point 10,10 &H0 w1
  //   text "A" 10,20 &H0 Courier New 9.5  cls &HFFFFFF   resize 1000x773
  //   picture set   picture commit   repaint
  // Numbers are user units with up to 7 significant digits; " xor" ends lines drawn in XOR mode.
  QStringList describe() const;
  // Only the operations of one kind, described.
  QStringList describe(Op::Kind kind) const;
  static QString describeOp(const Op &op);

  // Character cell of the fixed metrics, in pixels.
  double charWidthPixels() const { return fontSize() * 0.6 * 96.0 / 72.0; }
  double lineHeightPixels() const { return fontSize() * 1.2 * 96.0 / 72.0; }

 protected:
  void drawLineUser(QPointF from, QPointF to, OleColor color) override;
  void drawPointUser(QPointF at, OleColor color) override;
  void drawTextUser(QPointF topLeft, const QString &text, OleColor color) override;
  double textWidthPixels(const QString &text) const override;
  double textHeightPixels(const QString &text) const override;
  void clearSurface() override;

 private:
  Op base(Op::Kind k, OleColor c) const;
  QSize parent_;
  QSize size_;
  QImage pic_;
  bool printer_ = false;
  std::vector<Op> ops_;
};

// The colour as the runtime writes it in hexadecimal: &HFF, &H0, &HFFFFFF.
QString oleColorText(OleColor c);

}  // namespace norvik::plotter
