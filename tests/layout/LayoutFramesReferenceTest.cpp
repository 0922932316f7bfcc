// The laid-out frames of generated 1k-topic maps (radial and axis) after a
// first pass, a full pass again and one insertion, compared with the output
// recorded once from an earlier build of the engine (tests/data/layout).  Any
// change to the engine's speed must leave these places as they were.
//
// To record the references again (only when a change of the places is
// intended): VL_RECORD_LAYOUT_FRAMES=1 test_layout --gtest_filter='*FramesReference*'
#include "layout/LayoutPassSupport.h"

#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "model/VLChildrenLayoutState.h"

#include <QFile>
#include <QTextStream>

#include <cmath>

using namespace layouttest;

namespace {

struct FramesCase
{
    int layoutMode; // 0 axis, 1 radial
    const char *file;
};

// Runs the real layout pass, as no snapshot maker is installed here. Topic sizes come from a
// counter and not from measured text, which keeps the frames repeatable.
struct LayoutFramesReferenceTest : modeltest::MapDocumentFixture, ::testing::WithParamInterface<FramesCase>
{
    std::shared_ptr<VLMMapViewModel> mapViewModel;
    QList<VLDTopicNode::NodePtr> nodes;
    // Counts the shapes asked for, and each size is worked out from it: a child asked for second
    // gets 106 x 23. If the engine asks for shapes in another order, sizes and recorded frames
    // change with it. The shape maker holds a reference to this field, so TearDown has to
    // uninstall it.
    int made = 0;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        installVariedRectShapes(made);
    }

    void TearDown() override
    {
        releaseMapViewModel(mapViewModel);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    void buildMap(int topics, int layoutMode)
    {
        undo.disableUndoRegistration();
        // Breadth first, so topic i hangs under topic (i - 1) / 5: topics 1 to 5 under the central
        // one, 6 under topic 1.
        nodes = growFiveWideTree(central, topics, layoutMode);
        undo.enableUndoRegistration();
    }

    void layOut() { mapViewModel->executeLayout(); }

    // One line a topic: the view record's remembered values and the
    // committed record's canvas place, frame and content outline.
    void writeFrames(QTextStream &out, const QString &label)
    {
        out << "# " << label << "\n";
        // The index in nodes names the topic on its line. The topic inserted later is not in nodes
        // and gets no line; it shows only in how it shifts the others.
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            VLDTopicNode *node = nodes.at(i).get();
            const auto view = node->view();
            VLMTopicNodeViewModel *viewModel = mapViewModel->topicNodeViewModelForTopicNode(node);
            // Stays null when there is no committed record. The line then lacks its "abs" part,
            // and the comparison fails on the number of words.
            const auto *record =
                viewModel ? dynamic_cast<const VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
            out << i;
            if (view) {
                // The pushing topic is written as its index, as a pointer would differ from run to
                // run; -1 stands for none, or for one outside nodes.
                out << " loc " << view->locationPoint().x() << ' ' << view->locationPoint().y() << " off "
                    << view->offset().x() << ' ' << view->offset().y() << " base " << view->baselineOffset().toDouble()
                    << " moved " << int(view->hasBeenMoved().toBool()) << " push "
                    << (view->pushedByNode() ? nodes.indexOf(view->pushedByNode()) : -1);
                if (const auto state = view->childrenLayoutState())
                    out << " state " << state->previousLayoutAngle() << ' ' << state->previousChildrenHeight() << ' '
                        << state->previousChildrenDisplacement().x() << ' ' << state->previousChildrenDisplacement().y()
                        << ' ' << state->previousChildrenHeightLeftSide() << ' '
                        << state->previousChildrenDisplacementLeftSide().x() << ' '
                        << state->previousChildrenDisplacementLeftSide().y();
            }
            if (record) {
                const QRectF frame = record->boundsInCanvasCoordinates();
                out << " abs " << record->absoluteLocation().x() << ' ' << record->absoluteLocation().y() << " frame "
                    << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
            }
            if (viewModel) {
                // Starts as a null rectangle, which united() ignores, so the box is not stretched
                // to the origin.
                QRectF united;
                qsizetype points = 0;
                for (const auto &polygon : viewModel->cachedContentPolygons()) {
                    united = united.united(polygon->bounds());
                    points += polygon->numberOfPoints();
                }
                out << " content " << viewModel->cachedContentPolygons().size() << ' ' << points << ' ' << united.x()
                    << ' ' << united.y() << ' ' << united.width() << ' ' << united.height();
            }
            out << "\n";
        }
    }
};

// Numbers within a hundredth, words exactly.
void expectSameFrames(const QString &expected, const QString &actual)
{
    const QStringList expectedLines = expected.split(u'\n', Qt::SkipEmptyParts);
    const QStringList actualLines = actual.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expectedLines.size(), actualLines.size());
    int differences = 0;
    for (qsizetype i = 0; i < expectedLines.size(); ++i) {
        const QStringList want = expectedLines.at(i).split(u' ');
        const QStringList got = actualLines.at(i).split(u' ');
        // Lines with different word counts never enter the inner loop, so got is not read past its
        // end.
        bool same = want.size() == got.size();
        for (qsizetype j = 0; same && j < want.size(); ++j) {
            bool wantIsNumber = false, gotIsNumber = false;
            const double a = want.at(j).toDouble(&wantIsNumber);
            const double b = got.at(j).toDouble(&gotIsNumber);
            // 12.504 against 12.51 passes, 12.50 against 12.52 does not. Whole numbers such as
            // point counts must therefore be equal, and a number against a word is compared as
            // text.
            same = wantIsNumber && gotIsNumber ? std::abs(a - b) <= 0.01 : want.at(j) == got.at(j);
        }
        // Each differing line is counted, but only the first five are printed.
        if (!same && ++differences <= 5)
            ADD_FAILURE() << "line " << i + 1 << "\n  expected: " << qPrintable(expectedLines.at(i))
                          << "\n  actual:   " << qPrintable(actualLines.at(i));
    }
    EXPECT_EQ(differences, 0);
}

TEST_P(LayoutFramesReferenceTest, PassesPlaceTopicsAsRecorded)
{
    const FramesCase test = GetParam();
    buildMap(1000, test.layoutMode);
    mapViewModel = VLMMapViewModel::initWithMap(map, true);
    // Inline passes are finished when layOut returns, so writeFrames reads their results without
    // waiting.
    mapViewModel->layoutExecutor()->setIsExecutedInBackground(false);

    QString text;
    QTextStream out(&text);
    // Ten significant digits keep the text finer than the hundredth allowed; the default of six
    // would turn 12345.678 into 12345.7.
    out.setRealNumberPrecision(10);
    layOut();
    writeFrames(out, QStringLiteral("first"));
    // A full pass again over every topic.
    mapViewModel->suspendLayout();
    // Queued under suspendLayout, since with background execution off each call would otherwise
    // run a pass of its own.
    for (const auto &node : std::as_const(nodes))
        mapViewModel->invalidateLayoutForTopicNode(node.get());
    mapViewModel->cancelLayout();
    layOut();
    writeFrames(out, QStringLiteral("again"));
    // One insertion half-way down.
    mapViewModel->suspendLayout();
    // With 1000 topics this is topic 333, a leaf so far: its first child would have been topic
    // 1666.
    nodes.at(nodes.size() / 3)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
    mapViewModel->cancelLayout();
    layOut();
    writeFrames(out, QStringLiteral("inserted"));
    out.flush();

    const QString path = vltest::dataPath(QStringLiteral("layout/%1").arg(QLatin1String(test.file)));
    // Only the variable's presence counts, so even a value of 0 records. The run then ends as
    // skipped, so that a recording is not taken for a passed comparison.
    if (qEnvironmentVariableIsSet("VL_RECORD_LAYOUT_FRAMES")) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        file.write(text.toUtf8());
        GTEST_SKIP() << "recorded " << qPrintable(path);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << qPrintable(path);
    expectSameFrames(QString::fromUtf8(file.readAll()), text);
}

INSTANTIATE_TEST_SUITE_P(GeneratedMaps, LayoutFramesReferenceTest,
                         ::testing::Values(FramesCase{1, "frames-1000-radial.txt"},
                                           FramesCase{0, "frames-1000-axis.txt"}),
                         [](const ::testing::TestParamInfo<FramesCase> &info) {
                             // Becomes part of the test's name, so it must be unique and hold no
                             // spaces or punctuation.
                             return std::string(info.param.layoutMode == 1 ? "Radial" : "Axis");
                         });

} // namespace
