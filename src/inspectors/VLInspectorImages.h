#pragma once

#include <QIcon>
#include <QString>

// The images of the inspectors (pop-up items, tab strip), drawn in code by
// name ("ConnectionOrthogonal", "BoundaryCloudOutline", "TabBoundary").  A
// name without a drawing of its own gets a plain badge with its initial, so
// that a tab registered later still shows something.
namespace VLInspectorImages {

QIcon imageNamed(const QString &name);

} // namespace VLInspectorImages
