/*
 * Fills in and confirms a DndDialog through its own widgets.
 */
#include "support/dialog_answers.h"

#include <QPushButton>

#include "support/widgets.h"

namespace korvel::test {

void answer_dnd_dialog(DndDialog& dialog, const QString& preset, const QString& reason)
{
    QComboBox* length = DndDialogAccess::length(dialog);
    // An unlisted preset makes findText return -1, which clears the selection.
    length->setCurrentIndex(length->findText(preset));
    DndDialogAccess::reason(dialog)->insert(reason);
    dialog_button(dialog, QDialogButtonBox::Ok)->click();
}

} // namespace korvel::test
