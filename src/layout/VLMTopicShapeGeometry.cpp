/*
 * Holds the change event's text and the interface's out-of-line destructor.
 */
#include "layout/VLMTopicShapeGeometry.h"

const QString VLShapeModelChangedEvent = QStringLiteral("OnModelChanged");

VLMTopicShapeGeometry::~VLMTopicShapeGeometry() = default;
