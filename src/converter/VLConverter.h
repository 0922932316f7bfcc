#pragma once

#include "converter/VLConverterFailure.h"

#include <QString>
#include <QStringList>

// The converter program's work, apart from its process: reads the job the
// arguments name, runs the upgrade or the conversion and answers what the
// process prints and its exit status.  Main thread (the model's).
class VLConverter
{
public:
    struct Result
    {
        VLConverterStatus status = VLConverterStatus::Success;
        // For standard output: the user's message on failure, "No Upgrade
        // Required" for an upgrade that is not needed, else nothing.
        QString output;
        // For standard error: details and warnings, one a line.
        QStringList details;
    };

    // `arguments` are those after the program's name.
    static Result run(const QStringList &arguments);
};
