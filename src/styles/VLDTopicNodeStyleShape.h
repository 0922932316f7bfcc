/*
 * Reads and writes a style record's shape, boundary, corner and children-connection values, and
 * the seeds for clouds. The functions are static and hold nothing themselves, so whatever they
 * change lives in the record passed as self. Theme capture reads these values through the record's
 * accessors of the same names when it freezes a topic's look.
 */
#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The shape and children-connection values of a style record, read and
// written through the cascade, with the cloud seeds.  The section of
// VLDTopicNodeStyle behind its shape accessors, which document them.
class VLDTopicNodeStyleShape
{
public:
    static int childrenConnectionType(const VLDTopicNodeStyle &self);
    static void setChildrenConnectionType(VLDTopicNodeStyle &self, int type);
    // Shape, boundary shape and connection types are integer codes here; the matching
    // stringFrom... functions turn them into the words a sub-record stores.
    static int shapeType(const VLDTopicNodeStyle &self);
    static void setShapeType(VLDTopicNodeStyle &self, int type);
    static double shapeCornerAmount(const VLDTopicNodeStyle &self);
    static void setShapeCornerAmount(VLDTopicNodeStyle &self, double amount);
    static VLCornerStyleList cornerStyles(const VLDTopicNodeStyle &self);
    static void setCornerStyles(VLDTopicNodeStyle &self, const VLCornerStyleList &corners);
    static int boundaryShapeType(const VLDTopicNodeStyle &self);
    static void setBoundaryShapeType(VLDTopicNodeStyle &self, int type);
    static double boundaryMargin(const VLDTopicNodeStyle &self);
    static void setBoundaryMargin(VLDTopicNodeStyle &self, double margin);
    static double boundaryCornerAmount(const VLDTopicNodeStyle &self);
    static void setBoundaryCornerAmount(VLDTopicNodeStyle &self, double amount);
    static bool childrenInheritShapeValues(const VLDTopicNodeStyle &self);
    static void setChildrenInheritShapeValues(VLDTopicNodeStyle &self, bool inherit);
    // The topic shape and its boundary keep separate seed indexes, and theme capture copies both.
    static int cloudSeedIndex(const VLDTopicNodeStyle &self);
    static void setCloudSeedIndex(VLDTopicNodeStyle &self, int index);
    static int boundaryCloudSeedIndex(const VLDTopicNodeStyle &self);
    static void setBoundaryCloudSeedIndex(VLDTopicNodeStyle &self, int index);
    static qint64 storedSeedIndex(const VLDTopicNodeStyle &self, const QVariant &stored, const QString &what);
    static qint64 cloudSeed(const VLDTopicNodeStyle &self);
};
