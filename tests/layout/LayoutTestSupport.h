#pragma once

#include "model/MapDocumentFixture.h"

#include "styles/VLDColorSet.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdlib>

namespace layouttest {

// A colour set of ten distinct colours (base colour i is grey-blue i).
inline std::shared_ptr<VLDColorSet> colorSet(VLPersistentDocument &document, int shift = 0)
{
    auto set = VLDColorSet::initWithDocument(&document);
    for (int i = 0; i < 10; ++i)
        set->addBaseColor(QColor((i * 25 + shift) % 256, 40 + shift, 200 - i * 10));
    return set;
}

// Pixels of the two pictures whose channels differ by more than `tolerance`.
inline int differingPixels(const QImage &a, const QImage &b, int tolerance = 24)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance)
                ++count;
        }
    }
    return count;
}

// Compares with the reference picture tests/data/layout/<name>.png; with
// VL_UPDATE_LAYOUT_PICTURES=1 writes it anew (look at it before committing).
inline void expectMatchesReference(const QImage &image, const QString &name, int allowed = 20)
{
    const QString path = vltest::dataPath(QStringLiteral("layout/%1.png").arg(name));
    if (qEnvironmentVariableIntValue("VL_UPDATE_LAYOUT_PICTURES") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(image.save(path));
        return;
    }
    const QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << "no reference picture " << path.toStdString();
    EXPECT_LE(differingPixels(image, reference), allowed) << name.toStdString();
}

} // namespace layouttest
