/*
 * Wraps the two selection states in QVariants and recognises them by their exact metatype, so that
 * ordinary values are not taken for markers.
 */
#include "inspectors/VLSelectionMarker.h"

namespace VLSelectionMarkers {

QVariant noSelectionMarker()
{
    return QVariant::fromValue(VLSelectionMarker::NoSelection);
}

QVariant multipleValuesMarker()
{
    return QVariant::fromValue(VLSelectionMarker::MultipleValues);
}

bool isNoSelectionMarker(const QVariant &value)
{
    // The type test is needed: value() gives 0 for what it cannot convert, and 0 is NoSelection.
    return value.metaType() == QMetaType::fromType<VLSelectionMarker>()
           && value.value<VLSelectionMarker>() == VLSelectionMarker::NoSelection;
}

bool isMultipleValuesMarker(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<VLSelectionMarker>()
           && value.value<VLSelectionMarker>() == VLSelectionMarker::MultipleValues;
}

bool isMarker(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<VLSelectionMarker>();
}

} // namespace VLSelectionMarkers
