#pragma once
// HPGL2CommandArray: the command list of a plot or of the comment overlay. One element is one
// command: a two-letter mnemonic in the letter case it arrived in, directly followed by its
// parameter text, without terminator. Elements shorter than two characters are placeholders.
//
// A list cut from a byte stream is an array of variants whose unused elements are empty (a null
// QString); a list given as command strings (an add-in's strings, a command text file, the
// comment overlay) is an array of texts. The form is kept because the plotter document file
// stores the two differently.
#include <QList>
#include <QString>
#include <QStringList>

namespace norvik::plotter {

struct HPGL2CommandArray {
  enum class Form { Variants, Texts };

  QList<QString> elements;  // a null QString is an empty element
  Form form = Form::Variants;

  static HPGL2CommandArray fromTexts(const QStringList &texts);
  static HPGL2CommandArray fromVariants(QList<QString> elements);

  qsizetype size() const { return elements.size(); }
  bool isEmpty() const { return elements.isEmpty(); }
  const QString &at(qsizetype i) const { return elements.at(i); }
  // The elements as texts (empty elements as empty texts).
  QStringList toStringList() const;

  friend bool operator==(const HPGL2CommandArray &a, const HPGL2CommandArray &b) {
    return a.form == b.form && a.elements == b.elements;
  }
};

}  // namespace norvik::plotter
