// Resolving every drawing-relevant style property of every topic of a
// themed 10k-topic map (five wide): once with every cache emptied before the
// pass (cold), once more with the caches the previous pass filled (warm).
// The theme has a root style with three level styles, each with fill, line
// and shape values; one topic in ten holds local values of its own.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"

#include <QList>
#include <QStringList>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

namespace {

// Times how long the views of a topic tree take to answer 29 style key paths each. A theme is
// built as a chain of four styles, each hung on the one before as its children's default, and
// given to a map whose topics form a tree five wide. Both benchmarks run the same pass over that
// map. The cold one empties the shared resolved values and each view's own cache before every
// pass, while the warm one fills them once and then checks that nothing emptied them during its
// reads.
const QStringList &drawingKeyPaths()
{
    static const QStringList paths{
        QStringLiteral("opacity"),
        QStringLiteral("textStyleDictionary"),
        QStringLiteral("textVerticalPosition"),
        QStringLiteral("fillStyle.drawsFill"),
        QStringLiteral("fillStyle.fillMode"),
        QStringLiteral("fillStyle.solidFillColor"),
        QStringLiteral("fillStyle.startGradientFillColor"),
        QStringLiteral("fillStyle.endGradientFillColor"),
        QStringLiteral("fillStyle.basicGradientAngle"),
        QStringLiteral("fillStyle.advancedGradientMode"),
        QStringLiteral("fillStyle.advancedGradientColors"),
        QStringLiteral("fillStyle.drawsGlassyEffect"),
        QStringLiteral("fillStyle.textureImage"),
        QStringLiteral("lineStyle.drawsStroke"),
        QStringLiteral("lineStyle.strokeColor"),
        QStringLiteral("lineStyle.strokeWidth"),
        QStringLiteral("lineStyle.lineDash"),
        QStringLiteral("lineStyle.lineCap"),
        QStringLiteral("lineStyle.lineJoin"),
        QStringLiteral("shapeStyle.shapeType"),
        QStringLiteral("shapeStyle.shapeCornerAmount"),
        QStringLiteral("shapeStyle.cornerStyles"),
        QStringLiteral("shapeStyle.cloudSeedIndex"),
        QStringLiteral("effectStyle.drawsShadow"),
        QStringLiteral("effectStyle.shadowColor"),
        QStringLiteral("effectStyle.shadowRadius"),
        QStringLiteral("effectStyle.shadowXOffset"),
        QStringLiteral("effectStyle.shadowYOffset"),
        QStringLiteral("childrenConnectionStyle.connectionType"),
    };
    return paths;
}

struct ThemedMap
{
    // Held beside the nodes because the map, theme and styles are made with a plain pointer to it.
    // Members are destroyed in reverse order, so the node list is let go before the document.
    std::shared_ptr<VLPersistentDocument> document;
    QList<std::shared_ptr<VLDTopicNode>> nodes;
};

std::shared_ptr<VLDTopicNodeStyle> levelStyle(VLPersistentDocument *document, int level)
{
    const auto style = VLDTopicNodeStyle::initWithDocument(document);
    const auto fill = VLDFillStyle::initWithDocument(document);
    // The level goes into the colour reference, so the four styles differ: level 0 gives C4V1AFF
    // and level 3 gives C7V1AFF. The stroke colour below follows the same pattern.
    fill->setSolidFillColorValue(QStringLiteral("C%1V1AFF").arg(4 + level));
    fill->setValueForKey(QStringLiteral("Solid"), QStringLiteral("fillMode"));
    style->setFillStyle(fill);
    const auto line = VLDLineStyle::initWithDocument(document);
    line->setValueForKey(QStringLiteral("C%1V5AFF").arg(4 + level), QStringLiteral("strokeColor"));
    // The stroke gets thinner with depth: 3, 2.5, 2 and 1.5 for levels 0 to 3.
    line->setValueForKey(3 - level * 0.5, QStringLiteral("strokeWidth"));
    style->setLineStyle(line);
    const auto shape = VLDShapeStyle::initWithDocument(document);
    shape->setShapeType(level == 0 ? QStringLiteral("RoundedRectangle") : QStringLiteral("Rectangle"));
    style->setShapeStyle(shape);
    style->setTextVerticalPosition(QStringLiteral("Center"));
    return style;
}

ThemedMap makeThemedMap(int nodeCount)
{
    ThemedMap made;
    made.document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLPersistentDocument *document = made.document.get();
    // Switched off before the first edit, so that building thousands of topics does not fill the
    // undo stack.
    document->undoManager()->disableUndoRegistration();
    VLDMap *map = document->vellumarDocument()->selectedMap();

    const auto theme = VLDTheme::initWithDocument(document, true);
    theme->setVlObjectId(VLDTopicNode::generateUUID());
    auto root = levelStyle(document, 0);
    theme->setRootTopicStyle(root);
    auto level = root;
    for (int depth = 1; depth <= 3; ++depth) {
        const auto next = levelStyle(document, depth);
        // The new style is attached to the previous one and then becomes the place for the next,
        // which gives a chain of root, 1, 2, 3. Only the root style is handed to the theme; the
        // others are reached through it.
        level->setChildrenDefaultStyle(next);
        level = next;
    }
    document->vellumarDocument()->addTheme(theme);
    map->setTheme(theme);

    made.nodes.append(map->rootTopicNode());
    for (int i = 1; i < nodeCount; ++i) {
        // The list is in order of creation, so integer division finds the parent: topics 1 to 5 go
        // under 0, 6 to 10 under 1, and 9999 under 1999. The first four depths hold 1 + 5 + 25 +
        // 125 = 156 topics, and the rest lie deeper than the chain of styles.
        const auto parent = made.nodes.at((i - 1) / 5);
        const auto node = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i));
        // Topics 10, 20 and so on up to 9990 get local values, 999 out of 10,000. The root never
        // does, since the loop starts at 1.
        if (i % 10 == 0) {
            node->view()->fillStyle()->setSolidFillColorValue(QStringLiteral("#FF336699"));
            node->view()->setOpacity(0.9);
        }
        made.nodes.append(node);
    }
    return made;
}

int resolveAll(const ThemedMap &map)
{
    // The count is returned so that the caller can pass it to DoNotOptimize, which keeps the
    // compiler from dropping the reads.
    int found = 0;
    for (const auto &node : map.nodes) {
        const auto view = node->view();
        for (const QString &keyPath : drawingKeyPaths())
            found += view->getStylePropertyForKeyPath(keyPath).isValid() ? 1 : 0;
    }
    return found;
}

void BM_ResolveAllPropertiesCold(benchmark::State &state)
{
    const ThemedMap map = makeThemedMap(int(state.range(0)));
    for (auto _ : state) {
        // The emptying visits every topic, so the clock is stopped to leave only the resolving in
        // the result.
        state.PauseTiming();
        VLDTopicNodeStyle::invalidateResolvedStyleValues();
        for (const auto &node : map.nodes)
            node->view()->clearInheritedPropertiesCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(resolveAll(map));
    }
    // One item is one property read: 10,000 topics times 29 paths is 290,000 items a pass.
    state.SetItemsProcessed(state.iterations() * state.range(0) * drawingKeyPaths().size());
}
BENCHMARK(BM_ResolveAllPropertiesCold)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ResolveAllPropertiesWarm(benchmark::State &state)
{
    const ThemedMap map = makeThemedMap(int(state.range(0)));
    // This untimed pass fills the caches, so the first timed pass is already warm.
    resolveAll(map);
    // Every read below must be answered from the caches.
    const quint64 generation = VLDTopicNodeStyle::resolvedStyleGeneration();
    for (auto _ : state)
        benchmark::DoNotOptimize(resolveAll(map));
    if (VLDTopicNodeStyle::resolvedStyleGeneration() != generation)
        state.SkipWithError("the caches were emptied during warm reads");
    // Counted after the loop, so that the walk over the views adds nothing to the measured time.
    int cached = 0;
    for (const auto &node : map.nodes)
        cached += node->view()->cachedInheritedPropertyCount();
    state.counters["cachedEntries"] = cached;
    state.SetItemsProcessed(state.iterations() * state.range(0) * drawingKeyPaths().size());
}
BENCHMARK(BM_ResolveAllPropertiesWarm)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
