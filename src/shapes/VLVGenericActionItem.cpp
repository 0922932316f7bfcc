/*
 * Delivers an item's action by looking up a method by name on a Qt object at run time.
 */
#include "shapes/VLVGenericActionItem.h"

#include <QMetaMethod>
#include <QMetaObject>

VLVGenericActionItem::VLVGenericActionItem() = default;
VLVGenericActionItem::~VLVGenericActionItem() = default;

bool VLVGenericActionItem::performActionWithFallbackTarget(QObject *fallback)
{
    // A target that has been destroyed reads as null, so the fallback takes over.
    QObject *receiver = m_target ? m_target.data() : fallback;
    if (!receiver || m_action.isEmpty())
        return false;
    // The lookup compares text exactly, so the signature must be normalized first.
    const QByteArray signature = QMetaObject::normalizedSignature(m_action + "(VLVGenericActionItem*)");
    const int index = receiver->metaObject()->indexOfMethod(signature.constData());
    if (index < 0)
        return false;
    return receiver->metaObject()->method(index).invoke(receiver, Qt::DirectConnection,
                                                        Q_ARG(VLVGenericActionItem *, this));
}
