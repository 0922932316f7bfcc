/*
 * Hands out fixed lists of part types, each built on its first use and returned by reference, so
 * callers share one list. The main rectangle's list is the main row's list with 10 before it and
 * 12 after it.
 */
#include "shapes/VLVPartsArrays.h"

const QList<int> &VLVPartsArrays::partsInMainContentRow()
{
    static const QList<int> parts{7, 4, 5, 6, 3, 9, 2, 1, 11, 8};
    return parts;
}

const QList<int> &VLVPartsArrays::partsAffectedByAlignmentInMainContent()
{
    static const QList<int> parts{7, 4, 5, 6, 3, 8};
    return parts;
}

const QList<int> &VLVPartsArrays::mainRectParts()
{
    static const QList<int> parts{10, 7, 4, 5, 6, 3, 9, 2, 1, 11, 8, 12};
    return parts;
}

const QList<int> &VLVPartsArrays::allParts()
{
    static const QList<int> parts{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 15, 17, 18};
    return parts;
}

const QList<int> &VLVPartsArrays::outsideParts()
{
    static const QList<int> parts{13, 14, 16, 15, 17, 18};
    return parts;
}
