#pragma once

#include "platform/VLWorkspace.h"

#include <QList>
#include <QStringList>
#include <QUrl>

namespace vltest {

// A workspace that records what would have been handed to the desktop and
// the applications it was asked to start, instead of doing either.
struct RecordingWorkspace : VLWorkspace
{
    QList<QUrl> opened;
    QStringList launched;
    bool launchApplication(const QString &name) override
    {
        launched.append(name);
        return true;
    }

protected:
    bool openWithDesktop(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

} // namespace vltest
