/*
 * Fills the chooser's list with the name of the map's colour set and keeps only a guarded pointer
 * to the map, so map() returns null after the map is deleted.
 */
#include "inspectors/VLColorSetChooserController.h"

#include "model/VLDMap.h"
#include "platform/VLLocalizedString.h"
#include "styles/VLDColorSet.h"

VLColorSetChooserController::VLColorSetChooserController(const QString &windowNibName, QObject *parent)
    : VLChooserController(windowNibName, parent)
{
    setHeading(VLLocalizedString("Color Set"));
}

VLColorSetChooserController::~VLColorSetChooserController() = default;

VLDMap *VLColorSetChooserController::map() const
{
    return m_map.data();
}

void VLColorSetChooserController::setMap(VLDMap *map)
{
    m_map = map;
    // A null map, or one without a colour set, empties the list.
    showChoices(map && map->colorSet() ? QStringList{map->colorSet()->name()} : QStringList());
}
