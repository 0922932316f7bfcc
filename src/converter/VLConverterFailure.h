#pragma once

#include <QString>

// The converter program's exit statuses, one for each kind of failure the
// application can tell the user about.
enum class VLConverterStatus : int {
    Success = 0,
    BadJob = 1,           // the arguments or the job file
    BadInput = 2,         // the input cannot be read or is malformed
    Unsupported = 3,      // no reader or writer for the format
    OutputNotWritten = 4, // the output cannot be written
};

// Why a conversion failed: the status to exit with, one sentence for the
// user (printed on standard output, which the application shows) and the
// technical detail (printed on standard error, which it only logs).
struct VLConverterFailure
{
    VLConverterStatus status = VLConverterStatus::Success;
    QString message;
    QString detail;

    bool failed() const { return status != VLConverterStatus::Success; }
    // Sets the failure and answers false, so that readers can write
    // `return failure.set(...)`.
    bool set(VLConverterStatus newStatus, const QString &newMessage, const QString &newDetail = QString())
    {
        status = newStatus;
        message = newMessage;
        detail = newDetail;
        return false;
    }
};
