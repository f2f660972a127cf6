#include "host/plotter/engine/hpgl2_command_array.h"

namespace norvik::plotter {

HPGL2CommandArray HPGL2CommandArray::fromTexts(const QStringList &texts) {
  HPGL2CommandArray a;
  a.form = Form::Texts;
  a.elements.reserve(texts.size());
  for (const QString &t : texts) a.elements.append(t.isNull() ? QStringLiteral("") : t);
  return a;
}

HPGL2CommandArray HPGL2CommandArray::fromVariants(QList<QString> elements) {
  HPGL2CommandArray a;
  a.form = Form::Variants;
  a.elements = std::move(elements);
  return a;
}

QStringList HPGL2CommandArray::toStringList() const {
  QStringList out;
  out.reserve(elements.size());
  for (const QString &e : elements) out.append(e.isNull() ? QStringLiteral("") : e);
  return out;
}

}  // namespace norvik::plotter
