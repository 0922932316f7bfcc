#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <string>

class QImage;

namespace vltest {

// Folder of the small fixtures kept with the tests.
QString dataPath(const QString &relative = QString());

// Runs the Qt event loop until it is idle (posted events and zero timers done).
void processEvents();

// A small PNG image of one colour, as a file would hold it.
QByteArray pngData(int width, int height, QColor color = Qt::red);

// Pixels of two pictures whose red, green, blue or alpha differ by more than
// `tolerance`; pictures of different sizes differ everywhere (and one more).
int differingPixels(const QImage &a, const QImage &b, int tolerance = 24);

// Compares a picture with the reference at `relative` under the data folder
// (written anew first when VL_WRITE_REFERENCE_IMAGES is set): empty when at
// most width × height / `allowedShare` pixels differ by more than
// `tolerance`, else what went wrong.
std::string differenceFromReference(const QImage &image, const QString &relative, int tolerance, int allowedShare);

} // namespace vltest
