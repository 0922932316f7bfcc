#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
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

QByteArray pngData(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace vltest
