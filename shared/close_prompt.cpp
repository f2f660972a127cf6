/*
 * Asks whether to save a changed document and turns the answer, and the outcome of the save, into
 * what the caller may still do with the window.
 */
#include "shared/close_prompt.h"
#include "shared/product.h"

#include "platform/ui/ui.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace norvik {

CloseAnswer askToSaveBeforeClose(QWidget *document, const std::function<void()> &saveAs,
                                 const std::function<bool()> &isDirty) {
  // The box and Save As run event loops: the window may be gone when they return.
  const QPointer<QWidget> self(document);
  const int32_t answer = ui::msgBox(
      QStringLiteral("Do you want to save the changes you made to ") + document->windowTitle(),
      ui::vbYesNoCancel | ui::vbExclamation, QString::fromLatin1(kProgramTitle));
  // The guarded pointer becomes null when the widget is destroyed; document itself would dangle
  // from then on.
  if (!self) return CloseAnswer::Gone;
  if (answer == ui::vbCancel) return CloseAnswer::Keep;
  if (answer == ui::vbYes) {
    if (auto *sub = qobject_cast<QMdiSubWindow *>(document->parentWidget()))
      if (QMdiArea *area = sub->mdiArea()) area->setActiveSubWindow(sub);
    saveAs();
    if (!self) return CloseAnswer::Gone;
    // saveAs returns nothing, so the changed state is the only sign of whether it worked.
    if (isDirty()) return CloseAnswer::Keep;
  }
  return CloseAnswer::Close;
}

}  // namespace norvik
