#pragma once
// clsPlotterSimulator: the HP-GL/2 plotter emulator of a screen document. It cuts a plotter byte
// stream into a command list (convertBinaryToStringCmds) and replays command lists onto a
// PlotSurface as a pen plotter would: pens with colours and line styles, absolute and relative
// vectors, user-defined characters, labels, symbols, scaling with a page shape and a zoom margin.
// PU and PD with coordinates move or draw through their points, absolute or relative as the
// last PA or PR chose (absolute at the start of every replay and after DF); PD alone plots a dot
// where the pen stands.
//
// Seams the owning document wires:
//  - setPendingEvents: run at every SC while a plot is drawn, so the window stays responsive.
//    After it returns the replay stops at once when the emulator or its surface was destroyed
//    meanwhile, when another replay started on it, or when the cancel check says so.
//  - setCancelCheck: asked after pending events ran; true stops the replay.
//  - setBusyPointer: true while Refresh runs (the hourglass), false after.
//  - setClock: the time written by the time stamp.
//  - setProgress: told how far cutting and the replay of hpgl2Cmds got, in per mille of the
//    whole call (Plot: cutting, then drawing);
//    false stops the work: cutting leaves an empty list, the replay stops where it is.
#include "host/plotter/engine/hpgl2_command_array.h"
#include "host/plotter/engine/plot_surface.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norvik::plotter {

class clsPlotterSimulator {
 public:
  // Page height over width after IP without parameters (and so after every DF).
  static constexpr double kDefaultAspectRatio = 0.7727;
  // Elements of a list cut from a stream that holds no SC.
  static constexpr qsizetype kCommandListCapacity = 20001;
  // penColor's argument that leaves the colour as it is.
  static constexpr OleColor kKeepColor = 0xFFFFFFFFu;
  // The mnemonics that start a command in a stream without a terminator before them.
  static constexpr const char *kMnemonicTable = "VS PA DF LB PU PD SP SR DR IP SM CP SC LT VS SI";

  clsPlotterSimulator();
  ~clsPlotterSimulator();
  clsPlotterSimulator(const clsPlotterSimulator &) = delete;
  clsPlotterSimulator &operator=(const clsPlotterSimulator &) = delete;

  // Line width in pixels, applied at the start of every replay.
  std::int32_t lineThickness() const { return lineThickness_; }
  void setLineThickness(std::int32_t v) { lineThickness_ = v; }
  // Zoom in per cent: sets the margin around the scaled area.
  double zoom() const { return zoom_; }
  void setZoom(double v) { zoom_ = v; }
  // Background of the surface, also the colour of pen 0.
  OleColor backcolor() const { return backcolor_; }
  void setBackcolor(OleColor c) { backcolor_ = c; }
  // User colour of pen 0 to 7 (set when color is not kKeepColor); returns it. Another pen
  // throws PlotterError 9 (subscript out of range).
  OleColor penColor(int pen, OleColor color = kKeepColor);
  // User line type of pen 1 to 7 (set when lineType is not -1); returns it. Another pen throws 9.
  std::int16_t penLineType(int pen, std::int16_t lineType = -1);
  // Font of labels (the surface's font).
  QString plotterFontName() const;
  void setPlotterFontName(const QString &name);

  // The plot's command list.
  const HPGL2CommandArray &hpgl2Cmds() const { return cmds_; }
  void setHPGL2cmds(const HPGL2CommandArray &cmds) { cmds_ = cmds; }
  // Cuts HPGL2Data into hpgl2Cmds, then redraws (Refresh); a failure to cut skips the redraw.
  void Plot();
  // The drawing surface. Setting it runs the defaults (DF), which fits and scales it.
  void setPictureBox(PlotSurface *surface);
  PlotSurface *pictureBox() const;
  // Cuts HPGL2Data into a new hpgl2Cmds. Throws PlotterError when HPGL2Data holds no bytes.
  void convertBinaryToStringCmds();
  // Page height divided by page width; set by IP.
  double aspectRatio() const { return aspectRatio_; }
  void setAspectRatio(double v) { aspectRatio_ = v; }
  bool isDefaultAspectRatio() const { return isDefaultAspectRatio_; }
  void setIsDefaultAspectRatio(bool v) { isDefaultAspectRatio_ = v; }
  // Draw with the default pen table instead of the user pens.
  bool isDefaultPenColors() const { return isDefaultPenColors_; }
  void setIsDefaultPenColors(bool v) { isDefaultPenColors_ = v; }
  // Clears the surface and replays hpgl2Cmds, then commentHpgl2, from the defaults.
  void Refresh();
  // Replays both lists on the current surface without clearing it and without defaults.
  void printHpgl2();
  // The raw byte stream (may end in zero bytes).
  const QByteArray &HPGL2Data() const { return data_; }
  void setHPGL2Data(const QByteArray &data) { data_ = data; }
  // Replays one list.
  void refreshPictureBox(const HPGL2CommandArray &cmdArray);
  // Add a time stamp when cutting.
  bool includeTimeStamp() const { return includeTimeStamp_; }
  void setIncludeTimeStamp(bool v) { includeTimeStamp_ = v; }
  // Draw every pen in black.
  bool isMonochrome() const { return isMonochrome_; }
  void setIsMonochrome(bool v) { isMonochrome_ = v; }
  // The comment overlay's command list, drawn after the plot.
  const HPGL2CommandArray &commentHpgl2() const { return comments_; }
  void setCommentHPGL2(const HPGL2CommandArray &cmds) { comments_ = cmds; }

  void setPendingEvents(std::function<void()> f) { pendingEvents_ = std::move(f); }
  void setCancelCheck(std::function<bool()> f) { cancelCheck_ = std::move(f); }
  void setBusyPointer(std::function<void(bool)> f) { busyPointer_ = std::move(f); }
  void setClock(std::function<QDateTime()> f) { clock_ = std::move(f); }
  void setProgress(std::function<bool(std::int64_t done, std::int64_t total)> f) {
    progress_ = std::move(f);
  }
  // Bytes cut, or commands replayed, between two progress reports.
  static constexpr std::int64_t kCutReportBytes = std::int64_t(1) << 20;
  static constexpr qsizetype kReplayReportCommands = 4096;

  // The default pen table: colour and line type of pens 0 to 7.
  static OleColor defaultPenColor(int pen);
  static std::int16_t defaultPenLineType(int pen);

  // The general date text of the regional settings (short date, a blank, long time), as the
  // time stamp writes it.
  static QString generalDateText(const QDateTime &t);

 private:
  struct Aborted {};  // a replay stopped after pending events (not a command failure)

  PlotSurface &surf();
  bool surfaceAlive() const;
  void runPendingEvents();
  void replay(const HPGL2CommandArray &list, bool reportProgress = false);
  // Reports progress within the current span; throws Aborted when told to stop.
  void progress(std::int64_t done, std::int64_t total);
  // Reports of Plot: cutting fills the first part, drawing the rest.
  static constexpr int kCutShare = 200;  // per mille
  void executeCommand(char16_t c0, char16_t c1, QStringView params);
  void tryRepaint();

  void cmdDF();
  void cmdPA(QStringView p);
  void cmdPR(QStringView p);
  void cmdUC(QStringView p);
  void cmdIP(QStringView p);
  void cmdSC(QStringView p);
  void cmdSP(QStringView p);
  void cmdLT(QStringView p);
  void cmdPU(QStringView p);
  void cmdPD(QStringView p);
  void penDot();
  void penTo(QStringView p);
  void moveOrDrawTo(double x, double y);
  // Labels and symbols.
  void cmdLB(QStringView text);
  void cmdSR(QStringView p);
  void applyRelativeSize(double widthPercent, double heightPercent);
  void cmdSI(QStringView p);
  void cmdDR(QStringView p);
  void cmdCP(QStringView p);
  void cmdSM(QStringView p);
  void plotSymbol(QStringView p);
  bool isProportionalFont() const;

  // Public state.
  std::int32_t lineThickness_ = 1;
  double zoom_ = 95;
  OleColor backcolor_ = 0xFFFFFF;
  std::array<OleColor, 8> userColors_{};
  std::array<std::int16_t, 8> userLineTypes_{};
  HPGL2CommandArray cmds_;
  HPGL2CommandArray comments_;
  QByteArray data_;
  double aspectRatio_ = kDefaultAspectRatio;
  bool isDefaultAspectRatio_ = false;
  bool isDefaultPenColors_ = false;
  bool includeTimeStamp_ = false;
  bool isMonochrome_ = false;

  // Drawing state.
  PlotSurface *surface_ = nullptr;
  std::weak_ptr<const int> surfaceLife_;
  bool penUp_ = true;
  bool relative_ = false;  // PU and PD coordinates are relative (after PR) or absolute (PA)
  float x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;  // scaling corners (IP and SC)
  // Text state.
  float charWidth_ = 0, charHeight_ = 0, advance_ = 0, run_ = 0;
  std::int32_t lineSpacing_ = 0;
  float crX_ = 0, crY_ = 0;  // carriage-return point
  QString symbol_;           // empty, or one character

  std::function<void()> pendingEvents_;
  std::function<bool()> cancelCheck_;
  std::function<void(bool)> busyPointer_;
  std::function<QDateTime()> clock_;
  std::function<bool(std::int64_t, std::int64_t)> progress_;
  int progressFrom_ = 0, progressTo_ = 1000;  // per mille of the reports
  std::uint64_t replayGeneration_ = 0;
  std::shared_ptr<const int> life_;
};

}  // namespace norvik::plotter
