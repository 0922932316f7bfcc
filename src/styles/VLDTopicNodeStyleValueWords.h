#pragma once

#include "styles/VLDTopicNodeStyleTypes.h"

// The value-word tables of the style record: the integer codes drawing and
// layout use and the words the sub-style records store, with the resolved
// code of a stored word.  The section of VLDTopicNodeStyle behind its
// ...FromString and stringFrom... functions, which document the tables.
class VLDTopicNodeStyleValueWords
{
public:
    static int fillModeFromString(const QString &word);
    static QString stringFromFillMode(int mode);
    static int advancedGradientModeFromString(const QString &word);
    static QString stringFromAdvancedGradientMode(int mode);
    static int lineCapFromString(const QString &word);
    static QString stringFromLineCap(int cap);
    static quint64 nsLineCapFromString(const QString &word);
    static QString stringFromNSLineCap(quint64 cap);
    static int lineJoinFromString(const QString &word);
    static QString stringFromLineJoin(int join);
    static quint64 nsLineJoinFromString(const QString &word);
    static QString stringFromNSLineJoin(quint64 join);
    static int childrenConnectionTypeFromString(const QString &word);
    static QString stringFromChildrenConnectionType(int type);
    static int shapeTypeFromString(const QString &word);
    static QString stringFromShapeType(int type);
    static int boundaryShapeTypeFromString(const QString &word);
    static QString stringFromBoundaryShapeType(int type);
    static qint64 topicCloudSeedForIndex(int index);
    static qint64 boundaryCloudSeedForIndex(int index);
    static int resolvedCode(const VLDTopicNodeStyle &self, const QVariant &word, const QString &keyPath, int table);
};
