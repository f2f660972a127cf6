#pragma once
// The question a changed document asks before its window closes.
#include <QWidget>

#include <functional>

namespace norvik {

enum class CloseAnswer {
  Close,  // not changed any more, or the user chose No: the window may close
  Keep,   // Cancel, or Save As cancelled or failed: the window stays open with its changes
  Gone,   // the window was destroyed while the box or Save As ran: touch nothing
};

// Asks "Do you want to save the changes you made to <title>" with Yes/No/Cancel. Yes makes the
// document's frame the active child window and runs saveAs; the document stays open when
// isDirty() still holds afterwards.
CloseAnswer askToSaveBeforeClose(QWidget *document, const std::function<void()> &saveAs,
                                 const std::function<bool()> &isDirty);

}  // namespace norvik
