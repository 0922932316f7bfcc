/*
 * Decides whether a variant holds a list with elements, trying the known list types before the
 * generic sequence view.
 */
#include "foundation/VLIsNotEmptyValueTransformer.h"

#include <QSequentialIterable>

QMetaType VLIsNotEmptyValueTransformer::transformedValueClass() const
{
    return QMetaType::fromType<bool>();
}

QVariant VLIsNotEmptyValueTransformer::transformedValue(const QVariant &value) const
{
    const int type = value.metaType().id();
    // Text and bytes are no lists even though they hold a sequence.
    if (!value.isValid() || type == QMetaType::QString || type == QMetaType::QByteArray)
        return false;
    if (type == QMetaType::QVariantList)
        return !value.toList().isEmpty();
    if (type == QMetaType::QStringList)
        return !value.toStringList().isEmpty();
    // Reaches other containers, such as a QList of int, whose element type is not named here; a
    // plain number falls through to false.
    if (value.canView<QSequentialIterable>()) {
        const QSequentialIterable list = value.value<QSequentialIterable>();
        return list.size() > 0;
    }
    return false;
}
