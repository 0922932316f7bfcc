#pragma once

#include "model/VLDTopicTaskData.h"
#include "platform/VLUserDefaults.h"

#include <QVariant>

// The model remembers the duration unit set last in the user's settings,
// for the next topic the user makes, and sets it while it reads or builds
// topics too.  What the converter reads or writes is no choice of the
// user's: the setting is kept while one of these lives and put back as it
// was when it goes.  Main thread.
class VLKeptDurationUnit
{
public:
    VLKeptDurationUnit()
        : m_kept(VLUserDefaults::standardUserDefaults().objectForKey(VLDTopicTaskData::LastUsedDurationUnitsKey))
    {
    }
    ~VLKeptDurationUnit()
    {
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        if (m_kept.isValid())
            defaults.setObjectForKey(m_kept, VLDTopicTaskData::LastUsedDurationUnitsKey);
        else
            defaults.removeObjectForKey(VLDTopicTaskData::LastUsedDurationUnitsKey);
    }
    VLKeptDurationUnit(const VLKeptDurationUnit &) = delete;
    VLKeptDurationUnit &operator=(const VLKeptDurationUnit &) = delete;

private:
    QVariant m_kept;
};
