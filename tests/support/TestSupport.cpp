/*
 * Finds the tests' fixture files, drains the Qt event loop, makes PNG bytes and compares pictures.
 * The reference check rests on the other helpers: it resolves its path through dataPath and counts
 * with differingPixels. An empty result means a match, any other text is the failure message.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace vltest {

QString dataPath(const QString &relative)
{
    // A variable that is set but empty counts as unset, and the compiled-in folder is used.
    QString base = qEnvironmentVariable("VL_TEST_DATA");
    if (base.isEmpty())
        base = QStringLiteral(VL_SOURCE_TESTS_DATA);
    return relative.isEmpty() ? base : QDir(base).filePath(relative);
}

void processEvents()
{
    // Handling one event can post another, so one round may not be enough. Work needing more than
    // three rounds still waits on return.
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

int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    // One more than any count for pictures of a's size: 10 × 10 against 5 × 5 gives 101.
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            if (std::abs(qRed(p[column]) - qRed(q[column])) > tolerance
                || std::abs(qGreen(p[column]) - qGreen(q[column])) > tolerance
                || std::abs(qBlue(p[column]) - qBlue(q[column])) > tolerance
                || std::abs(qAlpha(p[column]) - qAlpha(q[column])) > tolerance)
                ++count;
        }
    }
    return count;
}

std::string differenceFromReference(const QImage &image, const QString &relative, int tolerance, int allowedShare)
{
    const QString path = dataPath(relative);
    // RGB32 carries no alpha, so transparency plays no part in this comparison.
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCE_IMAGES"))
        picture.save(path);
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (reference.isNull())
        return "no reference picture " + path.toStdString();
    // A picture that does not match is kept beside the test program (tests
    // run in temporary folders that go with them), to be looked at beside
    // its reference.
    const auto keptAs = [&] {
        // Named after the reference alone, so a later mismatch with the same base name replaces
        // the earlier picture.
        const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/unmatched-pictures"));
        folder.mkpath(QStringLiteral("."));
        const QString kept = folder.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".png"));
        picture.save(kept);
        return " (the picture is " + kept.toStdString() + ")";
    };
    if (reference.size() != picture.size())
        return "size differs from " + path.toStdString() + keptAs();
    const int differing = differingPixels(picture, reference, tolerance);
    // Integer division: for 200 × 100 pixels and a share of 1000, 20 differing pixels pass and 21
    // fail. The share must not be 0.
    if (differing > picture.width() * picture.height() / allowedShare)
        return std::to_string(differing) + " pixels differ from " + path.toStdString() + keptAs();
    return {};
}

} // namespace vltest
