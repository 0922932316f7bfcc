// The sidebar outline of a 10,000-topic map with every row open: a reload
// with its first paint, against a QStandardItemModel tree of the same titles
// in a plain QTreeView (the floor, measured in the same run); and one
// keystroke in a title typed in place, with the idle-time re-measuring of
// its row; and the outline following a map whose every topic is selected.
// Aims: the reload within 3x of the floor; a keystroke under 2 ms.
#include "BenchMain.h"
#include "LargeMapBenchSupport.h"

#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTopics = 10000;

std::shared_ptr<VLPersistentDocument> openedDocument()
{
    auto document = documentOfTopics(kTopics);
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    for (const auto &node : root->selfAndAllSubtopics())
        node->view()->setExpandedInOutlineView(true);
    return document;
}

void addRows(QStandardItem *parent, VLDTopicNode *node)
{
    for (const auto &child : node->children()) {
        auto *row = new QStandardItem(child->topic()->plainTextTitle());
        parent->appendRow(row);
        addRows(row, child.get());
    }
}

void BM_OutlineReloadAndFirstPaint(benchmark::State &state)
{
    const auto document = openedDocument();
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    VLOutlineViewController controller;
    QWidget *view = controller.view();
    view->resize(300, 900);
    view->show();
    controller.setRepresentedObject(root);
    QApplication::processEvents();
    for (auto _ : state) {
        controller.reloadData();
        benchmark::DoNotOptimize(view->grab());
    }
    state.counters["rows"] = double(root->selfAndAllSubtopics().size());
}
BENCHMARK(BM_OutlineReloadAndFirstPaint)->Unit(benchmark::kMillisecond);

// The floor: the same titles in a model made once, reset and shown open.
void BM_StandardModelReloadAndFirstPaint(benchmark::State &state)
{
    const auto document = openedDocument();
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    QStandardItemModel model;
    auto *top = new QStandardItem(root->topic()->plainTextTitle());
    model.appendRow(top);
    addRows(top, root.get());
    QTreeView view;
    view.setUniformRowHeights(false);
    view.resize(300, 900);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        view.setModel(nullptr);
        view.setModel(&model);
        view.expandAll();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_StandardModelReloadAndFirstPaint)->Unit(benchmark::kMillisecond);

// One key typed in an open title editor, until the outline has measured
// its row again.
void BM_OutlineKeystrokeInATitle(benchmark::State &state)
{
    const auto document = openedDocument();
    const auto root = document->vellumarDocument()->maps().first()->rootTopicNode();
    VLOutlineViewController controller;
    VLSimplifiedTextView fieldEditor;
    controller.setFieldEditorProvider([&fieldEditor](QWidget *) { return &fieldEditor; });
    QWidget *view = controller.view();
    view->resize(300, 900);
    view->show();
    controller.setRepresentedObject(root);
    QApplication::processEvents();
    VLDTopicNode *edited = root->children().at(3).get();
    VLMainOutlineView *outline = controller.outlineView();
    outline->edit(controller.indexForNode(edited, true));
    QApplication::processEvents();
    int typed = 0;
    for (auto _ : state) {
        const QChar c = QLatin1Char(char('a' + typed++ % 26));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.unicode() - 'a'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(&fieldEditor, &press);
        QApplication::processEvents();
    }
    state.counters["title"] = double(edited->topic()->plainTextTitle().size());
}
BENCHMARK(BM_OutlineKeystrokeInATitle)->Unit(benchmark::kMillisecond);

// Selecting every topic of the map: the outline shows the same selection.
void BM_OutlineFollowsSelectAll(benchmark::State &state)
{
    const auto document = openedDocument();
    VLDMap *map = document->vellumarDocument()->maps().first().get();
    const auto root = map->rootTopicNode();
    VLOutlineViewController controller;
    QWidget *view = controller.view();
    view->resize(300, 900);
    view->show();
    controller.setRepresentedObject(root);
    QApplication::processEvents();
    QList<VLDTopicNode *> all;
    for (const auto &node : root->selfAndAllSubtopics())
        all << node.get();
    for (auto _ : state) {
        map->replaceTopicNodeSelectionWithTopicNodes(all);
        state.PauseTiming();
        map->clearSelectedTopicNodes();
        state.ResumeTiming();
    }
    state.counters["selected"] = double(controller.selectedTopicNodes().size());
}
BENCHMARK(BM_OutlineFollowsSelectAll)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
