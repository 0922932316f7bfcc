#pragma once

#include "converter/VLConverterFailure.h"

#include <QString>

// Brings a package of an earlier file version up to the current one: a
// package whose meta.xml says the current version (or a newer one) needs
// nothing; one without meta.xml, or of an earlier version, is read by the
// model and written again whole (maps, stored files, settings) as the
// current version.  Main thread (the model's).
class VLPackageUpgrader
{
public:
    enum Outcome { Failed, NotRequired, Upgraded };

    // The text printed when nothing needs to be done; the application looks
    // for it at the start of standard output.
    static const QString NotRequiredMessage; // "No Upgrade Required"

    // Failed with a failure: BadInput when the package cannot be read
    // (an earlier format the model does not know), OutputNotWritten when
    // the result cannot be written.
    static Outcome upgrade(const QString &inputPath, const QString &outputPath, VLConverterFailure &failure);
};
