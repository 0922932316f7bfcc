#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>

namespace vltest {

QString dataPath(const QString &relative)
{
    QString base = qEnvironmentVariable("VL_TEST_DATA");
    if (base.isEmpty())
        base = QStringLiteral(VL_SOURCE_TESTS_DATA);
    return relative.isEmpty() ? base : QDir(base).filePath(relative);
}

void processEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace vltest
