// The outline numbering tab over the records of a map: the transformers of
// its pop-ups and depth buttons, the table of formats copied from the last
// topic and pushed to every topic, the depth buttons, and what it leaves out.
#include "document/VLPersistentDocument.h"
#include "inspectors/InspectorTabFixture.h"
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLOutlineNumberingInspector.h"
#include "inspectors/VLOutlineNumberingTransformers.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDTopicMapView.h"
#include "styles/VLOutlineNumberFormatItem.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sets up two topics, first and second, under the fixture's central topic and drives the tab over
// them. A test stores formats or depths in the topics' views, calls inspect, acts through the
// table model, the buttons or the Delete key, and reads the topics again. formatsOf describes what
// a topic stores and rowsOf what the table holds, in the same comma-separated form, so that both
// can be compared with one kind of literal. The tests of the transformers and of the pop-up titles
// need no map and run without this fixture.
class NumberingTab : public inspectortest::InspectorTabFixture<VLOutlineNumberingInspector>
{
protected:
    NumberingTab() : InspectorTabFixture("VLOutlineNumberingInspector", "com.vellumar.app.outlinenumbering") {}

    // With inspect({first, second}) the second topic is the last one, so its formats are the ones
    // that fill the table.
    VLDTopicNode::NodePtr first, second;

    void SetUp() override
    {
        // The base set-up has to run first, because the topics below are created under central,
        // which comes from the fixture.
        MapDocumentFixture::SetUp();
        tab.inspectorView()->resize(400, 300);
        first = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("First"));
        second = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Second"));
    }

    // Gives one string per stored item, in list order. An item without prefix and suffix ends in
    // two commas, as in "Numeric,.,,". The four-argument arg() replaces the markers in one pass,
    // so a "%1" inside a prefix would not be expanded.
    static QStringList formatsOf(const VLDTopicNode::NodePtr &node)
    {
        QStringList described;
        for (const auto &item : node->view()->outlineFormatArray())
            described << QStringLiteral("%1,%2,%3,%4")
                             .arg(item->numberFormat(), item->separator(), item->prefix(), item->suffix());
        return described;
    }

    // Reads the table's own items instead of the topic's, so a test can tell a wrong display from
    // a wrong write.
    static QStringList rowsOf(VLOutlineNumberingInspector &tab)
    {
        QStringList described;
        for (const auto &item : tab.allFormatItems())
            described << QStringLiteral("%1,%2,%3,%4")
                             .arg(item->numberFormat(), item->separator(), item->prefix(), item->suffix());
        return described;
    }
};

} // namespace

TEST(OutlineNumberingTransformers, MapStylesSeparatorsAndDepthsToIndexesAndBack)
{
    VLOutlineNumberFormatTransformer format;
    VLOutlineSeparatorValueTransformer separator;
    VLOutlineDepthValueTransformer depth;
    struct Row
    {
        // A pointer to the base class lets the three transformers above share one table of rows.
        const VLValueTransformer *transformer;
        QVariant stored;
        QVariant index;
        QVariant back; // what the index reads back as
    };
    // A stored value that no list knows does not survive the round trip. "Hebrew" goes to index 1
    // and comes back as "Numeric", and depth 9 goes to index 3 and comes back as 4. An unknown
    // separator such as "::" goes to index 0, which reads back as no value at all. A known depth n
    // sits at index n - 1, and -1 sits at 5.
    const Row rows[] = {
        {&format, QStringLiteral("Numeric"), 1, QStringLiteral("Numeric")},
        {&format, QStringLiteral("AlphaUpperCase"), 2, QStringLiteral("AlphaUpperCase")},
        {&format, QStringLiteral("RomanLowerCase"), 5, QStringLiteral("RomanLowerCase")},
        {&format, QStringLiteral("Hebrew"), 1, QStringLiteral("Numeric")},
        {&format, 4, 1, QStringLiteral("Numeric")},
        {&format, QVariant(), 1, QStringLiteral("Numeric")},
        {&separator, QStringLiteral("."), 1, QStringLiteral(".")},
        {&separator, QStringLiteral("\\"), 7, QStringLiteral("\\")},
        {&separator, QStringLiteral("|"), 8, QStringLiteral("|")},
        {&separator, QString(QLatin1String("")), 9, QString(QLatin1String(""))},
        {&separator, QStringLiteral("::"), 0, QVariant()},
        {&separator, QVariant(), 0, QVariant()},
        {&depth, 1, 0, 1},
        {&depth, 5, 4, 5},
        {&depth, -1, 5, -1},
        {&depth, 9, 3, 4},
        {&depth, QStringLiteral("2"), 3, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        EXPECT_EQ(row.transformer->transformedValue(row.stored), row.index);
        // The reverse direction starts from the expected index and not from the result above, so a
        // fault in one direction does not hide or cause one in the other.
        const QVariant back = row.transformer->reverseTransformedValue(row.index);
        // Validity is compared on its own, since a row without a value to read back skips the
        // comparison of values below.
        EXPECT_EQ(back.isValid(), row.back.isValid());
        if (row.back.isValid())
            EXPECT_EQ(back, row.back);
        EXPECT_TRUE(row.transformer->allowsReverseTransformation());
    }
    // Indexes outside the lists, and anything that is no index, read back as none.
    for (const QVariant &index : {QVariant(0), QVariant(6), QVariant(QStringLiteral("2")), QVariant()})
        EXPECT_FALSE(format.reverseTransformedValue(index).isValid()) << index.toString().toStdString();
    // Separators count from 1. Index 0 is what an unknown separator is given, so it must not read
    // back as the first entry of the list.
    for (const QVariant &index : {QVariant(0), QVariant(10), QVariant(-1)})
        EXPECT_FALSE(separator.reverseTransformedValue(index).isValid()) << index.toString().toStdString();
    // Depths count from 0, so here 0 to 5 are good and 6 and -1 lie just outside. The text "1" is
    // refused although it could be read as a number.
    for (const QVariant &index : {QVariant(6), QVariant(-1), QVariant(QStringLiteral("1"))})
        EXPECT_FALSE(depth.reverseTransformedValue(index).isValid()) << index.toString().toStdString();
    // Found by their class names.
    VLInspectorValueTransformers::registerTransformers();
    // The lookup comes after the registration above. It checks that a transformer is found under
    // the name, not which one it is.
    for (const char *name :
         {"VLOutlineNumberFormatTransformer", "VLOutlineSeparatorValueTransformer", "VLOutlineDepthValueTransformer"})
        EXPECT_TRUE(VLValueTransformer::valueTransformerForName(QString::fromLatin1(name))) << name;
}

// popUpTitle is static and takes a column name and an index, so no tab is built. Index 0, which
// stands for no known value, still gets a title: the Numeric sample "2" for formats and "." for
// separators.
TEST(OutlineNumberingTransformers, TheClosedPopUpsShowASampleOrTheSeparator)
{
    struct Row
    {
        const char *column;
        int index;
        const char *title;
    };
    for (const Row &row : {Row{"numberFormat", 1, "2"}, Row{"numberFormat", 2, "B"}, Row{"numberFormat", 3, "b"},
                           Row{"numberFormat", 4, "I"}, Row{"numberFormat", 5, "i"}, Row{"numberFormat", 0, "2"},
                           Row{"separator", 0, "."}, Row{"separator", 3, "-"}, Row{"separator", 8, "|"},
                           Row{"separator", 9, ""}, Row{"prefix", 1, ""}})
        EXPECT_EQ(VLOutlineNumberingInspector::popUpTitle(QString::fromLatin1(row.column), row.index), row.title)
            << row.column << " " << row.index;
}

// The edit touches one cell, yet the first topic's single AlphaLowerCase item is replaced by both
// rows of the table. The list is written as a whole and not merged row by row.
TEST_F(NumberingTab, TheTableShowsTheLastTopicsFormatsAndAnEditWritesTheWholeListToEveryTopic)
{
    // The first topic starts with another format and another number of items, so a write that
    // skipped it, or changed just one item, would show.
    first->view()->setOutlineFormatArray({VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("AlphaLowerCase"))});
    second->view()->setOutlineFormatArray(
        {VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("RomanUpperCase"), QStringLiteral("|")),
         VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric"), QStringLiteral("."), QStringLiteral("("),
                                                   QStringLiteral(")"))});
    inspect({first, second});
    EXPECT_EQ(rowsOf(tab), QStringList({"RomanUpperCase,|,,", "Numeric,.,(,)"}));
    // The rows are copies: the topic's own items are not edited in place.
    EXPECT_NE(tab.allFormatItems().first().get(), second->view()->outlineFormatArray().first().get());
    // The model answers by role. For "|" in column 1 the display role gives the separator itself,
    // while the edit role gives its pop-up index, 8.
    QAbstractTableModel *model = tab.formatTableModel();
    EXPECT_EQ(model->index(0, 0).data().toString(), "I");
    EXPECT_EQ(model->index(0, 1).data().toString(), "|");
    EXPECT_EQ(model->index(0, 1).data(Qt::EditRole).toInt(), 8);

    // Column 3 holds the suffix, so row 0 changes from "RomanUpperCase,|,," to
    // "RomanUpperCase,|,,]" and row 1 stays as it was.
    ASSERT_TRUE(model->setData(model->index(0, 3), QStringLiteral("]"), Qt::EditRole));
    vltest::processEvents();
    const QStringList expected{"RomanUpperCase,|,,]", "Numeric,.,(,)"};
    EXPECT_EQ(formatsOf(first), expected);
    EXPECT_EQ(formatsOf(second), expected);
    // Each topic has items of its own.
    EXPECT_NE(first->view()->outlineFormatArray().first().get(), second->view()->outlineFormatArray().first().get());
}

// The formats go to the parent and the numbers appear on its children. With RomanUpperCase and the
// suffix ")", the first child A becomes "I)" and the second child B becomes "II)".
TEST_F(NumberingTab, AddedRowsNumberTheChildrenAtOnce)
{
    const auto a = first->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
    const auto b = first->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
    inspect({first});
    // One level numbered.
    tab.settingsRadioButtons()->cellWithTag(1)->click();
    // Emptying the table first makes the row added below row 0, whatever rows the tab held before.
    // The count is tested before each removal, so index 0 exists when it is removed.
    while (tab.countOfAllFormatItems() > 0)
        tab.removeObjectFromAllFormatItemsAtIndex(0);
    tab.addFormatButton()->click();
    QAbstractTableModel *model = tab.formatTableModel();
    // An edit of a pop-up column takes the index and not the style's name. Index 4 is stored as
    // "RomanUpperCase".
    ASSERT_TRUE(model->setData(model->index(0, 0), 4, Qt::EditRole));
    ASSERT_TRUE(model->setData(model->index(0, 3), QStringLiteral(")"), Qt::EditRole));
    vltest::processEvents();
    EXPECT_EQ(formatsOf(first), QStringList{"RomanUpperCase,.,,)"});
    EXPECT_EQ(a->outlineNumber(), "I)");
    EXPECT_EQ(b->outlineNumber(), "II)");
}

// Two rows are removed one at a time. After the first key press the AlphaUpperCase item has moved
// up to row 0, and after the second both topics hold an empty list.
TEST_F(NumberingTab, TheDeleteKeyRemovesTheSelectedRowsFromEveryTopic)
{
    for (const auto &node : {first, second})
        node->view()->setOutlineFormatArray(
            {VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric")),
             VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("AlphaUpperCase"))});
    inspect({first, second});
    QTableView *table = tab.formatTable();
    table->setFocus();
    // The Rows flag widens the one cell to its whole row, and ClearAndSelect drops whatever was
    // selected before.
    table->selectionModel()->select(tab.formatTableModel()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_Delete);
    vltest::processEvents();
    EXPECT_EQ(formatsOf(first), QStringList{"AlphaUpperCase,.,,"});
    EXPECT_EQ(formatsOf(second), QStringList{"AlphaUpperCase,.,,"});
    // The index is asked for again, because the row it named before is gone and row 0 is now the
    // former second row.
    table->selectionModel()->select(tab.formatTableModel()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_Delete);
    vltest::processEvents();
    // Removing the last row stores an empty list in the topics. No default row takes its place.
    EXPECT_TRUE(formatsOf(first).isEmpty());
    EXPECT_TRUE(formatsOf(second).isEmpty());
    EXPECT_EQ(tab.countOfAllFormatItems(), 0);
}

// Depths 2 and -1 disagree, so no button is selected, though the buttons stay enabled and a click
// then gives both topics the same depth.
TEST_F(NumberingTab, DepthButtonsShowACommonDepthAndSetItOnEveryTopic)
{
    first->view()->setOutlineNumberDepth(2);
    second->view()->setOutlineNumberDepth(-1);
    inspect({first, second});
    VLButtonMatrix *depths = tab.settingsRadioButtons();
    EXPECT_TRUE(depths->isEnabled());
    // Disagreement is an empty optional and not a special number. It could not be -1, since that
    // is the tag of a real button, clicked below.
    EXPECT_FALSE(depths->selectedTag());
    depths->cellWithTag(-1)->click();
    vltest::processEvents();
    EXPECT_EQ(first->view()->outlineNumberDepth(), -1);
    EXPECT_EQ(second->view()->outlineNumberDepth(), -1);
    EXPECT_EQ(depths->selectedTag(), -1);
    inspect({first});
    EXPECT_EQ(depths->selectedTag(), -1);
    // Called directly instead of through a button, and checked without running events, so the
    // depth must be stored before the call returns.
    tab.settingChanged(3);
    EXPECT_EQ(first->view()->outlineNumberDepth(), 3);
}

// Three nodes are refused for different reasons: two for their own type, and the third, a map's
// root topic, because its document is a theme editor.
TEST_F(NumberingTab, BoundariesShapesAndThemeEditorsGiveTheTabNothing)
{
    first->view()->setOutlineFormatArray({VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric"))});
    const auto boundary = first->createChildOfType(VLDTopicNode::BoundaryType);
    const auto shape = central->createChildOfType(VLDTopicNode::ShapeType);
    // Declared before the nodes taken from it, so it is destroyed after those local handles.
    VLPersistentDocument editor(VLPersistentDocument::ThemeEditorDocumentType);
    const auto editorRoot = VLDDocument::initWithDocument(&editor);
    const auto themeTopic = editorRoot->maps().first()->rootTopicNode();
    for (const auto &node : {boundary, shape, themeTopic}) {
        // Each round starts from a topic that fills one row. Without this step an empty table
        // could simply be left over from the round before.
        inspect({first});
        ASSERT_EQ(tab.countOfAllFormatItems(), 1);
        inspect({node});
        EXPECT_TRUE(tab.boundInspectedObjectsController()->content().isEmpty());
        EXPECT_EQ(tab.countOfAllFormatItems(), 0);
        EXPECT_FALSE(tab.settingsRadioButtons()->isEnabled());
        EXPECT_FALSE(tab.settingsRadioButtons()->selectedTag());
    }
    // Filling the table from a topic writes nothing back.
    EXPECT_EQ(formatsOf(first), QStringList{"Numeric,.,,"});
}

// The panels inspect again whenever the window or its selection may have
// changed: rows that already show the formats, and the pop-ups in them, stay.
TEST_F(NumberingTab, InspectingTheSameFormatsAgainKeepsTheRowsAndTheirPopUps)
{
    // The two topics hold equal formats in separate items, so the rows can be kept only if the tab
    // compares contents and not item pointers.
    first->view()->setOutlineFormatArray({VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("AlphaLowerCase"))});
    second->view()->setOutlineFormatArray(
        {VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("AlphaLowerCase"))});
    inspect({first});
    // Kept as a plain address for the identity check below and never dereferenced.
    const VLOutlineNumberFormatItem *row = tab.allFormatItems().first().get();
    QWidget *popUp = tab.formatTable()->indexWidget(tab.formatTableModel()->index(0, 0));
    ASSERT_TRUE(popUp);
    // A QPointer turns null when its widget is deleted, so it shows whether the pop-up outlived
    // the later inspections.
    QPointer<QWidget> watched(popUp);
    inspect({first});
    inspect({second});
    EXPECT_EQ(tab.allFormatItems().first().get(), row);
    EXPECT_TRUE(watched);
    // Other formats replace the rows.
    second->view()->setOutlineFormatArray({VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric"))});
    // The same topic is inspected as before, but its stored formats have changed, so being the
    // same topic is not enough to keep the rows.
    inspect({second});
    EXPECT_EQ(rowsOf(tab), QStringList{"Numeric,.,,"});
}
