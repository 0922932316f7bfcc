// Validating the main menu of a document window: every item of every menu
// (what opening all of them asks), plus the window's commands no menu
// carries yet, with 1,000 of 10,000 topics selected.  Aim: under 2 ms for
// the lot, with no step that walks the map or lays it out.
#include "CanvasBenchSupport.h"

#include "app/VLMainMenu.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLMenu.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "window/VLMainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

namespace {

// Rules of the window's table whose commands have no menu item yet.
const char *const kUnlistedSelectors[] = {"copy:",
                                          "cut:",
                                          "paste:",
                                          "pastePlainTextAsSubtopics:",
                                          "pasteRichTextAsContents:",
                                          "deleteTopicNode:",
                                          "expandChildrenLevels:",
                                          "createMindMapFromTopic:",
                                          "findNext:",
                                          "addHyperlink:"};

void BM_ValidateMainMenu(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    const int topics = int(state.range(0));
    const int selected = int(state.range(1));
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"), nullptr,
                                                       VLPersistentDocument::InteractiveDocumentType);
    VLDMap *map = document->vellumarDocument()->selectedMap();
    const auto root = map->rootTopicNode();
    // A hundred branches of a hundred topics each, made before the window
    // so that its canvas lays them out once.
    const int branches = 100;
    QList<std::shared_ptr<VLDTopicNode>> leaves;
    for (int i = 0; i < branches; ++i) {
        const auto branch = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B%1").arg(i));
        for (int j = 0; j < topics / branches - 1; ++j)
            leaves << branch->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("L%1").arg(j));
    }
    auto controller = std::make_shared<VLMainWindowController>(document.get());
    controller->showWindow();
    QApplication::processEvents();
    map->clearSelectedTopicNodes();
    for (int i = 0; i < selected && i < leaves.size(); ++i)
        map->addTopicNodeToSelection(leaves.at(i * (leaves.size() / selected)).get());

    VLCommandRouter router;
    VLMainMenu menu(router);
    QList<QPair<QString, QAction *>> items;
    for (QAction *item : menu.allMenuItems()) {
        const QString selector = VLCommandRouter::selectorOfAction(item);
        if (!selector.isEmpty())
            items.append({selector, item});
    }
    QMenu extra;
    for (const char *selector : kUnlistedSelectors)
        items.append({QString::fromLatin1(selector), extra.addAction(QString::fromLatin1(selector))});

    for (auto _ : state) {
        int enabled = 0;
        for (const auto &[selector, item] : items)
            enabled += controller->validateUserInterfaceItem(selector, item) ? 1 : 0;
        benchmark::DoNotOptimize(enabled);
    }
    state.counters["items"] = double(items.size());
    controller->prepareForDocumentClosing();
    controller->prepareForRemoval();
    QApplication::processEvents();
}
BENCHMARK(BM_ValidateMainMenu)->Args({10000, 1000})->Args({1000, 100})->Unit(benchmark::kMillisecond);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
