/*
 * Presents find results as a tree of documents, maps and matches, and draws each match with the
 * found part highlighted. groupedResults() turns the flat list into nested groups, and setGroups()
 * swaps them in under a model reset. No node objects are kept: the level and the ancestors of a
 * row are packed into the id of its QModelIndex, and index(), parent(), rowCount() and the lookups
 * share that scheme. The view reads values through data(), which relies on objectValueForColumn(),
 * and the delegate gets the position of the match through MatchRangeRole.
 */
#include "app/VLFindResultsModel.h"

#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "window/VLOutlineViewController.h"

#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QTextLayout>

VL_LOGGER(VLFindResultsModel)

namespace {

// What the text column leaves free beside the text.
constexpr double ColumnMargin = 40.0;

} // namespace

VLFindResultsModel::VLFindResultsModel(QObject *parent) : QAbstractItemModel(parent) {}

// Compares each result only with the one before it and neither sorts nor merges. Results from maps
// A, A, B, A of one document give three map groups, so the caller has to supply them map by map.
QList<VLFindResultsModel::DocumentGroup> VLFindResultsModel::groupedResults(const QList<VLFindResult::Ptr> &results)
{
    QList<DocumentGroup> groups;
    const VLDDocument *lastDocument = nullptr;
    const VLDMap *lastMap = nullptr;
    for (const auto &result : results) {
        const auto map = result->map();
        const VLDDocument *document = result->document();
        if (groups.isEmpty() || document != lastDocument) {
            groups.append(DocumentGroup());
            lastMap = nullptr;
        }
        // The isEmpty() test matters when the map is null: it equals the initial lastMap, and
        // without the test last() would be called on an empty list.
        if (groups.last().isEmpty() || map.get() != lastMap)
            groups.last().append(MapGroup());
        groups.last().last().append(result);
        lastDocument = document;
        lastMap = map.get();
    }
    return groups;
}

void VLFindResultsModel::setGroups(const QList<DocumentGroup> &groups)
{
    // The groups may change only between these two calls. The reset makes views drop the indexes
    // they hold, whose ids refer to the old groups.
    beginResetModel();
    m_groups = groups;
    endResetModel();
}

QList<VLFindResult::Ptr> VLFindResultsModel::resultsOfIndex(const QModelIndex &index) const
{
    QList<VLFindResult::Ptr> results;
    if (!index.isValid())
        return results;
    // The id encodes the level. Document rows have 0, map rows have the document's row plus 1, and
    // result rows have the document's row plus 1 in the upper 32 bits and the map's row plus 1 in
    // the lower. The added 1 keeps the first document apart from "none". This relies on a 64-bit
    // quintptr.
    const quint64 id = index.internalId();
    if (id == 0) {
        for (const MapGroup &map : m_groups.value(index.row()))
            results += map;
    } else if ((id >> 32) == 0) {
        // value() yields an empty list for a row out of range; the result branch uses at() and
        // therefore asks resultAt() first.
        results = m_groups.value(int(id) - 1).value(index.row());
    } else if (resultAt(index)) {
        results.append(m_groups.at(int(id >> 32) - 1).at(int(id & 0xFFFFFFFF) - 1).at(index.row()));
    }
    return results;
}

// Null for document and map rows and for rows outside the current groups. The pointer is borrowed
// from m_groups, so it should not be kept across setGroups().
VLFindResult *VLFindResultsModel::resultAt(const QModelIndex &index) const
{
    if (!index.isValid() || (index.internalId() >> 32) == 0)
        return nullptr;
    const quint64 id = index.internalId();
    const int document = int(id >> 32) - 1, map = int(id & 0xFFFFFFFF) - 1;
    if (document >= m_groups.size() || map >= m_groups.at(document).size()
        || index.row() >= m_groups.at(document).at(map).size())
        return nullptr;
    return m_groups.at(document).at(map).at(index.row()).get();
}

// Searches all groups for the same object, not for equal content, and builds the same id as
// index(). A result that is not in the tree gives an invalid index.
QModelIndex VLFindResultsModel::indexOfResult(const VLFindResult *result, int column) const
{
    for (int d = 0; d < m_groups.size(); ++d) {
        for (int m = 0; m < m_groups.at(d).size(); ++m) {
            const MapGroup &group = m_groups.at(d).at(m);
            for (int r = 0; r < group.size(); ++r) {
                if (group.at(r).get() == result)
                    return createIndex(r, column, (quint64(d + 1) << 32) | quint64(m + 1));
            }
        }
    }
    return {};
}

// An unknown column becomes its number as text, which objectValueForColumn() then rejects with an
// exception.
QString VLFindResultsModel::identifierOfColumn(int column)
{
    switch (column) {
    case LocationColumn:
        return QStringLiteral("Location");
    case TopicTypeIconColumn:
        return QStringLiteral("TopicTypeIcon");
    case TextColumn:
        return QStringLiteral("Text");
    default:
        return QString::number(column);
    }
}

QModelIndex VLFindResultsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, column, quint64(0)) : QModelIndex();
    const quint64 id = parent.internalId();
    if (id == 0) {
        if (parent.row() >= m_groups.size() || row >= m_groups.at(parent.row()).size())
            return {};
        return createIndex(row, column, quint64(parent.row() + 1));
    }
    // The parent is a map row: its id names the document and its row names the map, and both go
    // into the id of the result.
    if ((id >> 32) == 0) {
        const int document = int(id) - 1;
        if (row >= m_groups.value(document).value(parent.row()).size())
            return {};
        return createIndex(row, column, (quint64(document + 1) << 32) | quint64(parent.row() + 1));
    }
    // Result rows are leaves, so nothing can be indexed below them.
    return {};
}

// Undoes the packing one level at a time. The fourth result in the third map of the second
// document has row 3 and id (2 << 32) | 3; its parent is row 2 with id 2, and the parent of that
// is row 1 with id 0.
QModelIndex VLFindResultsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const quint64 id = child.internalId();
    if ((id >> 32) == 0)
        return createIndex(int(id) - 1, 0, quint64(0));
    return createIndex(int(id & 0xFFFFFFFF) - 1, 0, quint64(id >> 32));
}

int VLFindResultsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    // By Qt's convention only the first column has children, which agrees with the column 0 that
    // parent() returns.
    if (parent.column() != 0)
        return 0;
    const quint64 id = parent.internalId();
    if (id == 0)
        return int(m_groups.value(parent.row()).size());
    if ((id >> 32) == 0)
        return int(m_groups.value(int(id) - 1).value(parent.row()).size());
    return 0;
}

int VLFindResultsModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool VLFindResultsModel::hasChildren(const QModelIndex &parent) const
{
    // Every group is expandable; a result has no children.
    return !parent.isValid() || (parent.internalId() >> 32) == 0;
}

QVariant VLFindResultsModel::objectValueForColumn(const QString &identifier, const QModelIndex &index) const
{
    const QList<VLFindResult::Ptr> results = resultsOfIndex(index);
    const VLFindResult *result = resultAt(index);
    if (identifier == QLatin1String("Location")) {
        // The location is shown on group rows only; a result row leaves it blank.
        if (result || results.isEmpty())
            return QString();
        if (index.internalId() == 0) {
            // The file name of the open document that holds the group.
            if (const VLDocumentController *controller = VLDocumentController::sharedDocumentController()) {
                for (const auto &document : controller->documents()) {
                    // A document without a file URL gets an empty name, as does one that is no
                    // longer open.
                    if (document && document->vellumarDocument() == results.first()->document())
                        return document->fileURL().isEmpty() ? QString() : QFileInfo(document->fileURL()).fileName();
                }
            }
            return QString();
        }
        const auto map = results.first()->map();
        return map ? map->effectiveMapName() : QString();
    }
    if (identifier == QLatin1String("TopicTypeIcon")) {
        if (!result)
            return QVariant();
        // A title match keeps this name unless its topic is of one of the types tested below, or
        // if the topic is gone.
        QString name = QStringLiteral("ClearPixel");
        if (result->inComponent() == VLFindResult::NotesComponent) {
            name = QStringLiteral("Note16");
        } else if (result->inComponent() == VLFindResult::ScreenplayComponent) {
            name = QStringLiteral("script16");
        } else if (const auto node = result->topicNode()) {
            if (node->topicNodeType() == VLDTopicNode::FloatingTopicType)
                name = QStringLiteral("FloatingTopic16");
            else if (node->topicNodeType() == VLDTopicNode::CalloutType)
                name = QStringLiteral("Callout16");
            else if (node->topicNodeType() == VLDTopicNode::ShapeType)
                name = QStringLiteral("Shape16");
        }
        return name;
    }
    if (identifier == QLatin1String("Text"))
        return result ? result->processedResultString().string() : QString();
    throw VLException(QStringLiteral("UnknownColumn"),
                      QStringLiteral("Unknown column in find result: %1").arg(identifier));
}

QVariant VLFindResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const QString identifier = identifierOfColumn(index.column());
    // The icon column is left out because its value is the name of an icon, which would otherwise
    // appear as text.
    if (role == Qt::DisplayRole && index.column() != TopicTypeIconColumn)
        return objectValueForColumn(identifier, index);
    if (role == Qt::DecorationRole && index.column() == TopicTypeIconColumn) {
        const QString name = objectValueForColumn(identifier, index).toString();
        return name.isEmpty() ? QVariant() : QVariant(VLOutlineViewController::outlineIcon(name));
    }
    if (role == Qt::ToolTipRole && index.column() == TextColumn)
        return objectValueForColumn(identifier, index);
    // Packs the range into a QPoint, location as x and length as y. Group rows give no value, and
    // that is how paint() tells them from results.
    if (role == MatchRangeRole) {
        if (const VLFindResult *result = resultAt(index))
            return QPoint(result->foundRange().location, result->foundRange().length);
    }
    return {};
}

QVariant VLFindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case LocationColumn:
        return tr("Location");
    case TextColumn:
        return tr("Text");
    default:
        return QString();
    }
}

// --- The text column -------------------------------------------------------------------------------------

QString VLFindResultTextDelegate::shortenedText(const QString &text, const VLRange &match, double width,
                                                const std::function<double(const QString &)> &measure,
                                                VLRange *shownMatch)
{
    *shownMatch = match;
    // With characters 10 wide and a width of 240, 200 is available. A match of 4 characters at
    // position 30 in a text of 50 leaves 160 for the rest.
    double available = width - ColumnMargin;
    if (measure(text) <= available || match.location < 0 || match.end() > text.size())
        return text;
    available -= measure(text.mid(match.location, match.length));
    const QString ellipsis(QChar(0x2026));
    // The match alone is wider than the room. All text before it gives way to an ellipsis, which
    // puts the match at position 1.
    if (available < 0) {
        if (match.location == 0)
            return text;
        shownMatch->location = 1;
        return ellipsis + text.mid(match.location);
    }
    // What may stand before the match: half of the room, or more when the
    // text after the match needs less than its half.
    double budget = available;
    if (match.end() < text.size()) {
        const double after = measure(text.mid(match.end()));
        // In the example 160 follows the match, so each side gets 80. If only 30 followed, the
        // front would get 130.
        budget = available / 2 > after ? available - after : available / 2;
    }
    // Grows the run leftwards until it fills the budget. At 80 that takes 8 characters, so 6 are
    // kept and the match moves to position 7: one is dropped for reaching the limit and one for
    // the ellipsis.
    for (int start = match.location - 1; start >= 0; --start) {
        const double run = measure(text.mid(start, match.location - start));
        if (run >= budget) {
            // Keep what fits after one ellipsis; a single character wider
            // than the room leaves only the ellipsis before the match.
            const int kept = qMax(0, match.location - start - 2);
            VLLogDebug(QStringLiteral("Shortened a result to keep %1 characters before the match").arg(kept));
            shownMatch->location = 1 + kept;
            return ellipsis + text.mid(match.location - kept);
        }
    }
    // What precedes the match fits its share, so nothing is cut in front; text running over on the
    // right is clipped by paint().
    return text;
}

void VLFindResultTextDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    const QVariant matchValue = index.data(VLFindResultsModel::MatchRangeRole);
    if (!matchValue.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Taken before the option's text is cleared, so the style draws the row without text and the
    // highlighted version can go on top.
    const QString text = opt.text;
    opt.text.clear();
    // The row's background and selection as the style draws them.
    opt.widget ? opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget)
               : QStyledItemDelegate::paint(painter, opt, index);

    const QPoint range = matchValue.toPoint();
    const QFontMetricsF metrics(opt.font);
    VLRange shownMatch;
    // shortenedText() subtracts ColumnMargin again, so the text is measured against the full width
    // of the cell.
    const QString shown = shortenedText(
        text, {range.x(), range.y()}, opt.rect.width() + ColumnMargin,
        [&metrics](const QString &part) { return metrics.horizontalAdvance(part); }, &shownMatch);
    QTextLayout layout(shown, opt.font);
    QTextCharFormat highlight;
    highlight.setBackground(VLFindResult::matchHighlightColor());
    layout.setFormats({QTextLayout::FormatRange{shownMatch.location, shownMatch.length, highlight}});
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // The huge width, together with NoWrap, keeps the whole text on the one line that is laid out.
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    // Saved and restored so that the clip and the pen do not carry over to the next cell.
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // Centres the line: a height of 14 in a row of 20 starts 3 below the top.
    const double y = opt.rect.top() + (opt.rect.height() - (line.isValid() ? line.height() : 0)) / 2;
    layout.draw(painter, QPointF(opt.rect.left() + 2, y));
    painter->restore();
}
