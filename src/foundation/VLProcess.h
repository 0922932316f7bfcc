#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// Helpers on child processes.  Children always get an argument vector, never
// a shell line; the command line below is for the log only.
namespace VLProcess {

// "<program> <arguments joined by single spaces>".
QString fullCommandLine(const QString &program, const QStringList &arguments);
QString fullCommandLine(const QProcess &process);

} // namespace VLProcess
