/*
 * Watches one key of the shape record and reports the model as changed when that value changes.
 * The record is held weakly, so observing does not keep it alive, and it is remembered so that the
 * observer can be removed from the same record later.
 */
#include "shapes/VLMTopicShapeStyleFollower.h"

#include "foundation/VLKVONotification.h"

VLMTopicShapeStyleFollower::~VLMTopicShapeStyleFollower()
{
    // Virtual calls in a destructor resolve to this class's version.
    stopObservingShapeStyle();
}

void VLMTopicShapeStyleFollower::startObservingShapeStyle()
{
    VLMTopicShapeModelBase::startObservingShapeStyle();
    const auto record = observedShapeStyleRecord();
    // Starting again on the same record must not register a second observer.
    if (!record || record == m_observedShapeStyle.lock())
        return;
    stopObservingShapeStyle();
    m_observedShapeStyle = record;
    record->addObserver(this, m_followedKey, &VLMTopicShapeStyleFollower::followedStyleValueChangedForKeyPath);
}

void VLMTopicShapeStyleFollower::stopObservingShapeStyle()
{
    VLMTopicShapeModelBase::stopObservingShapeStyle();
    const auto record = m_observedShapeStyle.lock();
    m_observedShapeStyle.reset();
    if (record)
        record->removeObserver(this, m_followedKey, &VLMTopicShapeStyleFollower::followedStyleValueChangedForKeyPath);
}

void VLMTopicShapeStyleFollower::followedStyleValueChangedForKeyPath(const QString &, VLObject *,
                                                                     const VLKeyValueChange &change, const QVariant &)
{
    // Prior notices arrive before the new value is set.
    if (!change.isPrior)
        notifyModelChanged();
}
