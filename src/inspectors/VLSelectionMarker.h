#pragma once

#include <QMetaType>
#include <QVariant>

// The two values a bound aggregate gives instead of a real value: nothing is
// edited (no selection), or the edited objects disagree (multiple values).
// Bindings show their placeholders for them and never write them back.
enum class VLSelectionMarker { NoSelection, MultipleValues };
Q_DECLARE_METATYPE(VLSelectionMarker)

namespace VLSelectionMarkers {

QVariant noSelectionMarker();
QVariant multipleValuesMarker();
bool isNoSelectionMarker(const QVariant &value);
bool isMultipleValuesMarker(const QVariant &value);
bool isMarker(const QVariant &value);

} // namespace VLSelectionMarkers
