#pragma once
// The add-in manager: finds the instrument add-ins in the Add_ins folder beside the program,
// registers one that cannot be created, refuses add-ins newer than the host, keeps a table of
// the accepted ones and builds the Instrument menu from it.
#include "platform/automation/dispatch.h"
#include "platform/automation/object.h"
#include "shared/product.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace norvik::host {

// The Instrument menu's entries by menu index, as the manager fills them. Element 0 exists
// before the menu is built; a caption "-" makes a separator.
class MenuControlArray {
 public:
  virtual ~MenuControlArray() = default;
  virtual int count() const = 0;
  // Adds the element with menu index count().
  virtual void load() = 0;
  virtual void setCaption(int index, const QString &caption) = 0;
  virtual void setVisible(int index, bool visible) = 0;
};

struct AddInEntry {
  QString progId;
  QString menuName;
};

class CNorvikSatelliteMgr {
 public:
  struct Environment {
    // Folder of the program; the add-ins are in its sub-folder "Add_ins".
    QString programDir;
    // The registration tool, started as `regsvr /s MODULE` for an add-in that cannot be created.
    // Empty: programDir + "/regsvr".
    QString regsvrPath;
    // Creates an add-in object by ProgID; throws ComError when it cannot. Empty: the component
    // registry.
    std::function<ComPtr<IDispatch>(const QString &progId)> create;
    // Registers a module file; empty: runs the registration tool.
    std::function<void(const QString &modulePath)> registerModule;
  };

  // Major version of the host: add-ins of this major version + 1 or newer are refused.
  static constexpr int kHostMajorVersion = 4;
  static constexpr int kInitialSlots = 21;

  // Runs the scan.
  explicit CNorvikSatelliteMgr(Environment env);

  // A new add-in object for table entry index, with its RegistryKey set to the host's key.
  // Throws ComError 9 for an index without table entry, or the creation error.
  ComPtr<IDispatch> getSatellite(int index) const;

  // Fills the Instrument menu in its three passes; false when no add-in was accepted.
  bool createInstrumentMenu(MenuControlArray &mnu);

  // Menu name of table entry index (empty for an entry never filled); ComError 9 past the table.
  QString menuCaption(int index) const;

  // Table index behind menu index (0 for a separator or an entry never filled); ComError 9
  // past the map.
  int getIndexFromGroupSatelliteList(int menuIndex) const;

  // The add-in behind menu index, or nullopt for a separator, the "No Add-ins found" entry or
  // a menu index past the map: such an entry starts no capture.
  std::optional<int> addInOfMenuIndex(int menuIndex) const;

  // Number of accepted add-ins and the table (both filled by the scan).
  int count() const { return count_; }
  const std::vector<AddInEntry> &table() const { return table_; }
  QString addInFolder() const;

  // Leading number of a version text: "4.2.13" gives 4.2, "5" gives 5, no number gives 0.
  static double versionNumber(const QString &versionText);
  // True for a file name the scan tries as an add-in.
  static bool isAddInFileName(const QString &fileName);
  // "qvrNVFenwy.so" -> "qvrNVFenwy.INorvik".
  static QString progIdOfFile(const QString &fileName);

 private:
  void scanAddIns();
  ComPtr<IDispatch> create(const QString &progId) const;
  void registerModule(const QString &path) const;

  Environment env_;
  std::vector<AddInEntry> table_;
  int count_ = 0;
  // Menu index -> table index; -1 for separators and entries without add-in.
  std::vector<int> menuMap_;
};

}  // namespace norvik::host
