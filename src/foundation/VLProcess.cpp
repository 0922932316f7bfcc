/*
 * Builds display text without quoting, so argument boundaries are lost; an empty argument list
 * leaves a trailing space.
 */
#include "foundation/VLProcess.h"

#include <QProcess>

namespace VLProcess {

QString fullCommandLine(const QString &program, const QStringList &arguments)
{
    return program + u' ' + arguments.join(u' ');
}

QString fullCommandLine(const QProcess &process)
{
    return fullCommandLine(process.program(), process.arguments());
}

} // namespace VLProcess
