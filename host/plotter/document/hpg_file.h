#pragma once
// PlotterHpgFile: the ".hpg" plotter document, one little-endian variant record at offset 0:
// an array of two variants (lower bound 0) holding the plot's command list and the comment
// overlay.
//
// Variant records: tag 0x0000 (empty), 0x0008 (text: 16-bit byte count, Windows-1252 bytes),
// 0x200C (array of variants: 16-bit dimension count, per dimension a 32-bit element count and a
// 32-bit lower bound, then one record per element), 0x2008 (array of texts: the same header, then
// per element a 16-bit byte count and the bytes, no tag).
//
// A list cut from a byte stream (HPGL2CommandArray::Form::Variants) is written as an array of
// variants, its empty elements as empty records; a list of command strings (Form::Texts) as an
// array of texts; a list without elements as an empty record. The reader accepts either array
// form for either element and checks every count, length and nesting level against the bytes
// that are really there before it uses them; bytes after the record are ignored.
#include "host/plotter/engine/hpgl2_command_array.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace norvik::plotter {

struct PlotterHpgFile {
  // Longest text a record can hold, in bytes.
  static constexpr qsizetype kMaxTextBytes = 65535;
  // Largest file the reader takes, and the largest record encode() makes: room for the list of
  // the largest raw plot the document opens, so that every plot saved can be read back.
  static constexpr qint64 kMaxFileBytes = qint64(1) << 30;

  HPGL2CommandArray commands;  // element 0 (hpgl2Cmds)
  HPGL2CommandArray comments;  // element 1 (commentHpgl2)

  // The record. nullopt (and the reason in error) when a text is longer than kMaxTextBytes
  // once in Windows-1252, or the record would be larger than kMaxFileBytes.
  std::optional<QByteArray> encode(QString *error = nullptr) const;

  // Reads the record at the start of bytes. nullopt (and the reason in error) when the bytes do
  // not hold a complete, well-formed plotter document record.
  static std::optional<PlotterHpgFile> decode(QByteArrayView bytes, QString *error = nullptr);
};

}  // namespace norvik::plotter
