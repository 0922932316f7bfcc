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
    // Each started program followed by its arguments.
    QList<QStringList> started;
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
    bool startProcess(const QString &program, const QStringList &arguments) override
    {
        started.append(QStringList{program} + arguments);
        return true;
    }
};

} // namespace vltest
