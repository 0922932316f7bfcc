/*
 * Drives the table views the way a running application does: keys arrive as events, drags as MIME
 * data, and the end of editing as signals of the item delegate. Recording delegates and a
 * recording parent window show where each key or message ended up. A drag carries its row number
 * as decimal text, and the reorder tests compare the model's whole list after the drop. Tests that
 * need row geometry or an editor show the table and process events first. The last test checks a
 * value transformer that is looked up by name.
 */
#include "foundation/VLIsNotEmptyValueTransformer.h"
#include "foundation/VLTableViewBoundDragAndDrop.h"
#include "foundation/VLTableViewKeyHandling.h"
#include "platform/VLException.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardItemModel>
#include <QStringListModel>
#include <gtest/gtest.h>

// A delegate that answers every message, and one that answers only some.
class KeyDelegate : public QObject
{
    Q_OBJECT
public:
    // Keeps order and repeats, so comparing it with a one-item list also proves that the message
    // came just once.
    QStringList received;
    QTableView *lastTable = nullptr;

public slots:
    // The slot names and their parameter are the contract with the tables: the delegate classes
    // here have no common base but QObject.
    void tableViewDeleteKeyPressed(QTableView *table) { note("delete", table); }
    void tableViewReturnKeyPressed(QTableView *table) { note("return", table); }
    void tableViewEscapeKeyPressed(QTableView *table) { note("escape", table); }
    void tableViewDidEndEditing(QTableView *table) { note("endEditing", table); }

private:
    void note(const char *what, QTableView *table)
    {
        received << QString::fromLatin1(what);
        lastTable = table;
    }
};

// Has no slots for delete, return or end of editing, so a table using this delegate has to let
// those keys go on.
class EscapeOnlyDelegate : public QObject
{
    Q_OBJECT
public:
    int escapes = 0;
public slots:
    void tableViewEscapeKeyPressed(QTableView *) { ++escapes; }
};

// The window around a table: keys the table leaves alone come here.
class KeyRecordingWindow : public QWidget
{
public:
    QList<int> keys;

protected:
    // Notes the key and does not call the base class. Qt offers a key to the parent widget when
    // the child leaves the event unaccepted, which is how keys get here.
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

namespace {

struct KeyCase
{
    const char *name;
    int key;
    QString text;
    const char *message; // null: the delegate gets nothing
    // True demands that the event ends up accepted. False demands nothing, as the table view's own
    // handling also has a say.
    bool consumed;
};

// Sends the key synchronously, so the delegate and the window have already heard of it when this
// returns.
bool press(QTableView &table, int key, const QString &text)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    // Key events start out accepted. Clearing that first means an accepted event afterwards was
    // taken by some handler.
    event.ignore();
    QApplication::sendEvent(&table, &event);
    return event.isAccepted();
}

QStringList rows(const QStringListModel &model)
{
    return model.stringList();
}

// The caller owns the result. The row is text so that tests can also pass an empty string, a
// letter or a row that does not exist. The format name is spelled out instead of taken from the
// class, so a change of the name there would make the drop tests fail.
QMimeData *dragOfRow(const QString &row)
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("_VLTableViewBoundDragType"), row.toLatin1());
    return data;
}

} // namespace

TEST(TableViewKeyHandling, ForwardsKeysToTheDelegate)
{
    // The row with U+F728 comes with Key_unknown, so the character alone must be enough to
    // recognise the key.
    const KeyCase cases[] = {
        {"backspace", Qt::Key_Backspace, QStringLiteral("\b"), "delete", true},
        {"delete", Qt::Key_Delete, QStringLiteral("\x7f"), "delete", true},
        {"function delete character", Qt::Key_unknown, QString(QChar(0xF728)), "delete", true},
        {"return", Qt::Key_Return, QStringLiteral("\r"), "return", true},
        {"carriage return text", Qt::Key_Enter, QStringLiteral("\r"), "return", true},
        // Escape goes to the delegate and on to the table view, which does not
        // use it.
        {"escape", Qt::Key_Escape, QStringLiteral("\x1b"), "escape", false},
        {"other", Qt::Key_A, QStringLiteral("a"), nullptr, false},
    };
    for (const KeyCase &c : cases) {
        // A new table and delegate for each key, so that received holds nothing from the case
        // before.
        VLTableViewKeyHandling table;
        KeyDelegate delegate;
        table.setDelegate(&delegate);
        const bool accepted = press(table, c.key, c.text);
        if (c.message) {
            EXPECT_EQ(delegate.received, QStringList{QString::fromLatin1(c.message)}) << c.name;
            EXPECT_EQ(delegate.lastTable, &table) << c.name;
        } else {
            EXPECT_TRUE(delegate.received.isEmpty()) << c.name;
        }
        if (c.consumed) {
            EXPECT_TRUE(accepted) << c.name;
        }
    }
}

TEST(TableViewKeyHandling, KeysNotTakenGoOnToTheTable)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    KeyRecordingWindow window;
    // The window is the table's parent: it deletes the table, and it is the next receiver of keys
    // the table leaves alone.
    auto *table = new VLTableViewKeyHandling(&window);
    table->setModel(&model);
    // Down needs a current row to start from; from row 0 it goes to row 1.
    table->setCurrentIndex(model.index(0, 0));
    EscapeOnlyDelegate delegate;
    table->setDelegate(&delegate);

    // The table's own handling still runs: Down moves the current row.
    press(*table, Qt::Key_Down, QString());
    EXPECT_EQ(table->currentIndex().row(), 1);

    // Delete and Return are not answered: the table leaves them, and they
    // travel on to the window.  Escape reaches the delegate and still goes on.
    press(*table, Qt::Key_Delete, QStringLiteral("\x7f"));
    press(*table, Qt::Key_Return, QStringLiteral("\r"));
    press(*table, Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_EQ(delegate.escapes, 1);
    // Down is missing from the list because the table used it. Escape is in it although the
    // delegate has answered it.
    EXPECT_EQ(window.keys, (QList<int>{Qt::Key_Delete, Qt::Key_Return, Qt::Key_Escape}));

    // A delegate that takes Delete keeps it from the window.
    KeyDelegate taking;
    table->setDelegate(&taking);
    // The three keys from before must go, or the check for an empty list would fail for the wrong
    // reason.
    window.keys.clear();
    press(*table, Qt::Key_Delete, QStringLiteral("\x7f"));
    EXPECT_TRUE(window.keys.isEmpty());

    // Without a delegate nothing is forwarded.
    table->setDelegate(nullptr);
    press(*table, Qt::Key_Delete, QStringLiteral("\x7f"));
    EXPECT_EQ(window.keys, QList<int>{Qt::Key_Delete});
}

TEST(TableViewBoundDragAndDrop, ReordersRowsByDrop)
{
    struct Case
    {
        QString dragged;
        // Counts gaps, not rows: gap n lies above row n, and four rows have the gaps 0 to 4. The
        // count is taken before the dragged row leaves its place. Row 0 dropped at gap 3 therefore
        // lands in front of d, at index 2, giving b, c, a, d.
        int dropRow;
        bool accepted;
        QStringList after;
    };
    const QStringList abcd{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    // The two gaps touching a row differ: gap 3, right after row 2, is accepted without any
    // change, while gap 1, right above row 1, is refused. Row 9 is refused because the last gap is
    // 4.
    const Case cases[] = {
        {QStringLiteral("0"), 3, true, {"b", "c", "a", "d"}},
        {QStringLiteral("3"), 0, true, {"d", "a", "b", "c"}},
        {QStringLiteral("0"), 4, true, {"b", "c", "d", "a"}},
        {QStringLiteral("2"), 3, true, abcd}, // the gap right after the row itself
        {QStringLiteral("1"), 1, false, abcd},
        // Stale or foreign drags name no row of the table.
        {QStringLiteral("7"), 0, false, abcd},
        {QStringLiteral("x"), 0, false, abcd},
        {QString(), 2, false, abcd},
        {QStringLiteral("1"), 9, false, abcd},
    };
    for (const Case &c : cases) {
        // An accepted drop reorders the model, so each case starts from a new one.
        QStringListModel model(abcd);
        VLTableViewBoundDragAndDrop table;
        table.setBoundArrayController(&model);
        // No QDrag takes the data over here, so the test has to free it.
        std::unique_ptr<QMimeData> drag(dragOfRow(c.dragged));
        EXPECT_EQ(table.acceptDrop(&table, drag.get(), c.dropRow, VLTableViewBoundDragAndDrop::DropAbove), c.accepted)
            << c.dragged.toStdString() << " -> " << c.dropRow;
        EXPECT_EQ(rows(model), c.after) << c.dragged.toStdString() << " -> " << c.dropRow;
    }
}

TEST(TableViewBoundDragAndDrop, ModelThatCannotMoveRowsStaysUnchanged)
{
    // QStandardItemModel has no moveRows: the drop is taken, nothing moves.
    QStandardItemModel model(3, 1);
    // The model takes ownership of the items, so they are not deleted here.
    for (int i = 0; i < 3; ++i)
        model.setItem(i, new QStandardItem(QString::number(i)));
    VLTableViewBoundDragAndDrop table;
    table.setBoundArrayController(&model);
    std::unique_ptr<QMimeData> drag(dragOfRow(QStringLiteral("0")));
    // The result says that the drop was taken, not that a row moved.
    EXPECT_TRUE(table.acceptDrop(&table, drag.get(), 2, VLTableViewBoundDragAndDrop::DropAbove));
    EXPECT_EQ(model.item(0)->text(), QStringLiteral("0"));
}

TEST(TableViewBoundDragAndDrop, WritesTheFirstRowAndNeedsAController)
{
    VLTableViewBoundDragAndDrop table;
    QMimeData data;
    // With no controller bound the call fails and leaves the MIME data without the drag format.
    EXPECT_FALSE(table.writeRowsWithIndexes(&table, {2}, &data));
    EXPECT_FALSE(data.hasFormat(VLTableViewBoundDragAndDrop::VLTableViewBoundDragType));

    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    table.setBoundArrayController(&model);
    EXPECT_FALSE(table.writeRowsWithIndexes(&table, {}, &data));
    // The lowest row is written, not the one listed first: {2, 1} gives "1". A single row travels
    // with a drag.
    EXPECT_TRUE(table.writeRowsWithIndexes(&table, {2, 1}, &data));
    EXPECT_EQ(data.data(QStringLiteral("_VLTableViewBoundDragType")), QByteArray("1"));

    // Without a controller a drop is refused too.
    VLTableViewBoundDragAndDrop unbound;
    // The data still holds the "1" written above, so the refusal comes from the unbound table and
    // not from an empty drag.
    EXPECT_FALSE(unbound.acceptDrop(&unbound, &data, 0, VLTableViewBoundDragAndDrop::DropAbove));
}

TEST(TableViewBoundDragAndDrop, ValidatesOnlyOwnDragsBetweenRows)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b")});
    VLTableViewBoundDragAndDrop table, other;
    table.setBoundArrayController(&model);
    std::unique_ptr<QMimeData> drag(dragOfRow(QStringLiteral("0")));
    using T = VLTableViewBoundDragAndDrop;

    // Accepted is a drag that starts in this table, aims at a gap and finds a controller bound.
    // The refusals below are, in order, a drop on a row, a drag from another table, a drag with no
    // source widget, and a table without a controller.
    EXPECT_NE(table.validateDrop(&table, drag.get(), &table, 2, T::DropAbove), Qt::DropActions());
    EXPECT_EQ(table.validateDrop(&table, drag.get(), &table, 1, T::DropOn), Qt::DropActions());
    EXPECT_EQ(table.validateDrop(&table, drag.get(), &other, 1, T::DropAbove), Qt::DropActions());
    EXPECT_EQ(table.validateDrop(&table, drag.get(), nullptr, 1, T::DropAbove), Qt::DropActions());
    EXPECT_EQ(other.validateDrop(&other, drag.get(), &other, 1, T::DropAbove), Qt::DropActions());
}

TEST(TableViewBoundDragAndDrop, MapsPointsToGapsAndRows)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    VLTableViewBoundDragAndDrop table;
    table.setBoundArrayController(&model);
    table.resize(200, 300);
    table.show();
    // Row positions and heights are read only after the shown table has had its events processed.
    vltest::processEvents();
    using T = VLTableViewBoundDragAndDrop;
    // A point near the top edge of row 1 means the gap above it, the middle means the row itself,
    // and the bottom edge means the next gap. With a height of 30, the offsets 1, 15 and 29 give
    // gap 1, on row 1, and gap 2.
    const int top1 = table.rowViewportPosition(1);
    const int h = table.rowHeight(1);
    EXPECT_EQ(table.dropTargetAt(QPoint(5, top1 + 1)), std::make_pair(1, T::DropAbove));
    EXPECT_EQ(table.dropTargetAt(QPoint(5, top1 + h / 2)), std::make_pair(1, T::DropOn));
    EXPECT_EQ(table.dropTargetAt(QPoint(5, top1 + h - 1)), std::make_pair(2, T::DropAbove));
    // Below the last of three rows the target is gap 3, the end of the list.
    EXPECT_EQ(table.dropTargetAt(QPoint(5, 290)), std::make_pair(3, T::DropAbove));
}

TEST(TableViewBoundDragAndDrop, EndOfEditingStaysInTheCellAndTellsTheDelegate)
{
    QStringListModel model({QStringLiteral("a"), QStringLiteral("b")});
    VLTableViewBoundDragAndDrop table;
    table.setBoundArrayController(&model);
    KeyDelegate delegate;
    table.setDelegate(&delegate);
    table.resize(200, 200);
    table.show();
    vltest::processEvents();

    table.edit(model.index(0, 0));
    auto *editor = table.findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // This changes the text in the editor alone; the model gets it with commitData, which
    // therefore has to come before closeEditor.
    editor->setText(QStringLiteral("A"));
    // What the item delegate sends on Tab: commit, close and edit the next cell.
    emit table.itemDelegate()->commitData(editor);
    emit table.itemDelegate()->closeEditor(editor, QAbstractItemDelegate::EditNextItem);
    // Lets work posted during closing run, so that an editor opened late would be seen by the
    // checks below.
    vltest::processEvents();

    EXPECT_EQ(model.stringList().first(), QStringLiteral("A"));
    // No editor is left open, and none was opened on the next row.
    EXPECT_EQ(table.indexWidget(model.index(0, 0)), nullptr);
    // The model has one column, so the next item after row 0 is row 1.
    EXPECT_EQ(table.indexWidget(model.index(1, 0)), nullptr);
    EXPECT_EQ(delegate.received, QStringList{QStringLiteral("endEditing")});
    EXPECT_EQ(delegate.lastTable, &table);
}

TEST(IsNotEmptyValueTransformer, TellsWhetherAListHoldsAnything)
{
    const std::shared_ptr<VLValueTransformer> transformer =
        VLValueTransformer::valueTransformerForName(QStringLiteral("VLIsNotEmptyValueTransformer"));
    ASSERT_NE(transformer, nullptr);
    EXPECT_EQ(transformer->transformedValueClass(), QMetaType::fromType<bool>());
    EXPECT_FALSE(transformer->allowsReverseTransformation());

    // Lists are what counts, typed ones such as QList<int> included. Text, bytes and maps give
    // false even when they hold something, and so do a number and an invalid variant.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(), false},
        {QVariantList(), false},
        {QVariantList{1}, true},
        {QStringList{QStringLiteral("x")}, true},
        {QStringList(), false},
        {QVariant::fromValue(QList<int>{1, 2}), true},
        {QStringLiteral("text"), false},
        {QByteArray("bytes"), false},
        {QVariantMap{{QStringLiteral("k"), 1}}, false},
        {42, false},
    };
    for (const auto &[value, expected] : cases) {
        const QVariant result = transformer->transformedValue(value);
        // toBool would also convert other types, so the type of the result is checked on its own.
        EXPECT_EQ(result.metaType(), QMetaType::fromType<bool>());
        EXPECT_EQ(result.toBool(), expected) << value.typeName();
    }
    // Matches allowsReverseTransformation being false: a caller that tries anyway gets an
    // exception, not an empty value.
    EXPECT_THROW(transformer->reverseTransformedValue(true), VLException);
}

#include "TableViewsTest.moc"
