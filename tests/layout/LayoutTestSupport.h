#pragma once

#include "model/MapDocumentFixture.h"

#include "styles/VLDColorSet.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdlib>

namespace layouttest {

using vltest::differingPixels;

// A colour set of ten distinct colours (base colour i is grey-blue i).
inline std::shared_ptr<VLDColorSet> colorSet(VLPersistentDocument &document, int shift = 0)
{
    auto set = VLDColorSet::initWithDocument(&document);
    for (int i = 0; i < 10; ++i)
        set->addBaseColor(QColor((i * 25 + shift) % 256, 40 + shift, 200 - i * 10));
    return set;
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
