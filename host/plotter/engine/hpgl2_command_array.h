#pragma once
// HPGL2CommandArray: the command list of a plot or of the comment overlay. One element is one
// command: a two-letter mnemonic in the letter case it arrived in, directly followed by its
// parameter text, without terminator. Elements shorter than two characters are placeholders.
//
// A list cut from a byte stream is an array of variants whose unused elements are empty (a null
// QString); a list given as command strings (an add-in's strings, a command text file, the
// comment overlay) is an array of texts. The form is kept because the plotter document file
// stores the two differently.
//
// A plot of millions of commands is held in one block: each element is a record of its length
// (a variable-length number, 0 for an empty element, else the byte count plus one) and its text
// in UTF-8, with the position of every kIndexStep-th record kept for access by index. Copies
// share the block until one of them changes.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace norvik::plotter {

struct HPGL2CommandArray {
  enum class Form { Variants, Texts };

  Form form = Form::Variants;

  static HPGL2CommandArray fromTexts(const QStringList &texts);
  static HPGL2CommandArray fromVariants(const QList<QString> &elements);

  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  // Element i as text; a null QString for an empty element.
  QString at(qsizetype i) const;
  // All elements (empty ones as null QStrings).
  QList<QString> elements() const;
  // The elements as texts (empty elements as empty texts).
  QStringList toStringList() const;

  // Appends a text (a null QString appends an empty element).
  void append(const QString &text);
  // Appends an element from Windows-1252 bytes.
  void appendAnsi(QByteArrayView bytes);
  // Appends n empty elements.
  void appendEmpty(qsizetype n = 1);
  // Removes n elements from index i on.
  void remove(qsizetype i, qsizetype n);
  // Room for `bytes` bytes of records (what a list cut from so many bytes may need at most).
  void reserveBytes(qsizetype bytes);

  // Calls f(index, text) for every element in order; text is null for an empty element and
  // is valid during the call only. f returns false to stop.
  template <class F>
  void forEach(F f) const;

  friend bool operator==(const HPGL2CommandArray &a, const HPGL2CommandArray &b) {
    return a.form == b.form && a.size_ == b.size_ && a.records_ == b.records_;
  }

  static constexpr qsizetype kIndexStep = 64;

 private:
  // One record at `pos`: its text bytes (UTF-8), whether it is an empty element, and where the
  // next record starts.
  struct Record {
    QByteArrayView utf8;
    bool null = false;
    qsizetype next = 0;
  };
  Record recordAt(qsizetype pos) const;
  void appendUtf8(QByteArrayView utf8);
  void startRecord();

  QByteArray records_;
  QList<qsizetype> index_;  // position of records 0, kIndexStep, 2 * kIndexStep, ...
  qsizetype size_ = 0;
};

// Decodes the UTF-8 text of a record into a reused buffer; plain ASCII is widened without
// going through the decoder.
class CommandText {
 public:
  QStringView decode(QByteArrayView utf8);

 private:
  QString buffer_;
};

template <class F>
void HPGL2CommandArray::forEach(F f) const {
  CommandText text;
  qsizetype pos = 0;
  for (qsizetype i = 0; i < size_; ++i) {
    const Record r = recordAt(pos);
    pos = r.next;
    if (!f(i, r.null ? QStringView() : text.decode(r.utf8))) return;
  }
}

}  // namespace norvik::plotter
