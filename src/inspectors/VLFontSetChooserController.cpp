/*
 * Keeps the map whose font set is being chosen and offers the name of that font set as the only
 * choice.
 */
#include "inspectors/VLFontSetChooserController.h"

#include "model/VLDMap.h"
#include "platform/VLLocalizedString.h"
#include "styles/VLDFontSet.h"

VLFontSetChooserController::VLFontSetChooserController(const QString &windowNibName, QObject *parent)
    : VLChooserController(windowNibName, parent)
{
    setHeading(VLLocalizedString("Font Set"));
}

VLFontSetChooserController::~VLFontSetChooserController() = default;

VLDMap *VLFontSetChooserController::map() const
{
    return m_map.data();
}

void VLFontSetChooserController::setMap(VLDMap *map)
{
    m_map = map;
    // No map, or a map without a font set, gives an empty list of choices.
    showChoices(map && map->fontSet() ? QStringList{map->fontSet()->name()} : QStringList());
}
