// Costs of the fill, line and connection records: the emptiness test and the
// default-aware comparison that containers run often, loading a full fill
// element, and the average colour of a texture (computed once, then cached).
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times work on single style records: loading a fill from XML, comparing fills and lines with an
// equal twin, and averaging the colour of a texture. Each benchmark makes its own document and
// inputs before its loop. The texture benchmark also changes a user default, which is why main()
// chooses application names and test-mode paths before anything runs.
const QString FullFill = QStringLiteral(
    "<fill-style fill-mode=\"AdvancedGradient\" draws-fill=\"True\" children-inherit-values=\"False\">"
    "<solid-color color=\"C1V0AFF\"/><simple-gradient angle=\"45\" start-color=\"C4V1AFF\" end-color=\"C4V0AFF\"/>"
    "<advanced-gradient angle=\"30\" mode=\"Linear\"><colors><color-stop location=\"0\" color=\"C4V1AFF\"/>"
    "<color-stop location=\"0.5\" color=\"C5V2AFF\"/><color-stop location=\"1\" color=\"C4V0AFF\"/></colors>"
    "</advanced-gradient><texture-image opacity=\"1\" scale=\"0.5\"/></fill-style>");

void BM_FillLoad(benchmark::State &state)
{
    VLPersistentDocument document;
    for (auto _ : state) {
        // The text is parsed anew in every round, so the result covers both XML parsing and
        // filling the record.
        auto fill = VLDFillStyle::initWithElement(VLXMLElement::initWithXMLString(FullFill), &document);
        benchmark::DoNotOptimize(fill);
    }
}
BENCHMARK(BM_FillLoad);

void BM_FillCompareAndEmptiness(benchmark::State &state)
{
    VLPersistentDocument document;
    auto a = VLDFillStyle::initWithElement(VLXMLElement::initWithXMLString(FullFill), &document);
    // A second record from the same text: a separate object with equal contents, so the comparison
    // meets no difference at which it could stop early.
    auto b = VLDFillStyle::initWithElement(VLXMLElement::initWithXMLString(FullFill), &document);
    for (auto _ : state) {
        // One round runs both the comparison and the emptiness test, so the reported time is their
        // sum.
        benchmark::DoNotOptimize(a->isEqualToFillStyle(b.get()));
        benchmark::DoNotOptimize(a->isEmptyStyle());
    }
}
BENCHMARK(BM_FillCompareAndEmptiness);

void BM_LineCompare(benchmark::State &state)
{
    VLPersistentDocument document;
    const QString xml = QStringLiteral("<line-style draws-stroke=\"True\" cap=\"Round\" dash=\"c\" join=\"Miter\" "
                                       "color=\"C0V0AFF\" stroke-width=\"2\"/>");
    auto a = VLDLineStyle::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
    auto b = VLDLineStyle::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
    for (auto _ : state)
        benchmark::DoNotOptimize(a->isEqualToLineStyle(b.get()));
}
BENCHMARK(BM_LineCompare);

// The first request rasterises the whole texture; the setter drops the cache
// each round so that every iteration pays for one computation.
void BM_AverageTextureColor(benchmark::State &state)
{
    QTemporaryDir cache;
    // Set before the resource manager is asked for, so that the texture is stored under the
    // temporary folder. That folder is declared first and so is removed last, after the document
    // and the fill.
    VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
    VLPersistentDocument document;
    const int side = int(state.range(0));
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(QColor(200, 100, 50, 255));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory, since the manager takes the bytes of an image file and not
    // a QImage.
    image.save(&buffer, "PNG");
    auto resource = VLResourceManager::resourceManagerForDocument(&document)->resourceWithData(
        data, QStringLiteral("texture.png"), VLResourceManager::ImageResourceKind);
    auto fill = VLDFillStyle::initWithDocument(&document);
    fill->setTextureImage(resource);
    for (auto _ : state) {
        fill->setTextureImageOpacity(1.0);
        benchmark::DoNotOptimize(fill->averageTextureNSColor());
    }
    // The default outlives this function but the folder does not, so it is cleared before the
    // folder goes. Otherwise later runs would be sent to a deleted path.
    VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), VLResourceManager::GlobalResourcesPathKey);
}
// From 64 to 512 the side grows eightfold but the pixels 64-fold, from 4,096 to 262,144, which
// shows how the cost follows the area.
BENCHMARK(BM_AverageTextureColor)->Arg(64)->Arg(512);

} // namespace

int main(int argc, char **argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this must
    // come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The resource cache setting goes to a settings file of its own.
    QCoreApplication::setOrganizationName(QStringLiteral("VellumarBench"));
    QCoreApplication::setApplicationName(QStringLiteral("VellumarBench"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
