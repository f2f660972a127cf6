#pragma once
// The container's property bag as the numeric entry box sees it: named values that the container
// saves with its form and hands back when it loads the form again. Values are QVariants so that
// the box's font (QFont) and mouse icon (QPixmap) travel beside numbers, Booleans and texts;
// 32-bit values are qint32, 16-bit values qint16.
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace norvik::numberbox {

class PropertyBag {
 public:
  virtual ~PropertyBag() = default;
  // The stored value of key, or an invalid QVariant when the bag holds none.
  virtual QVariant read(const QString &key) const = 0;
  virtual void write(const QString &key, const QVariant &value) = 0;
};

// A bag in memory that keeps its keys in the order they were first written; writing a key again
// replaces its value in place. Keys compare case-insensitively, as the container's do.
class MemoryPropertyBag : public PropertyBag {
 public:
  QVariant read(const QString &key) const override;
  void write(const QString &key, const QVariant &value) override;

  const std::vector<std::pair<QString, QVariant>> &entries() const { return entries_; }
  bool contains(const QString &key) const { return read(key).isValid(); }
  void remove(const QString &key);

 private:
  std::vector<std::pair<QString, QVariant>> entries_;
};

}  // namespace norvik::numberbox
