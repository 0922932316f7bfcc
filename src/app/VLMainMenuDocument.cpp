/*
 * Adds two document commands, with localized titles, fixed selector strings and no shortcut, to
 * the given menu.
 */
#include "app/VLMainMenu.h"

#include "platform/VLLocalizedString.h"

#include <QMenu>

void VLMainMenu::addDocumentItems(QMenu *file)
{
    add(file, VLLocalizedString("Duplicate"), QStringLiteral("duplicateDocument:"));
    add(file, VLLocalizedString("Document Properties..."), QStringLiteral("editDocumentProperties:"));
}
