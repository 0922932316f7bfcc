#pragma once

#include "window/VLFindResult.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

// The find panel's results as a tree: document groups, in each the map
// groups, in each the results, with the columns "Location", "TopicTypeIcon"
// and "Text".  The lists are the panel's `olvData`; the model only reads
// them.  Main thread only.
class VLFindResultsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using MapGroup = QList<VLFindResult::Ptr>;
    using DocumentGroup = QList<MapGroup>;

    enum Column { LocationColumn = 0, TopicTypeIconColumn = 1, TextColumn = 2, ColumnCount = 3 };
    // The role that carries a result row's match range (a QPoint: location, length).
    static constexpr int MatchRangeRole = Qt::UserRole + 1;

    explicit VLFindResultsModel(QObject *parent = nullptr);

    // Groups the results in order: a new document group whenever the
    // document changes, a new map group whenever the map changes.
    static QList<DocumentGroup> groupedResults(const QList<VLFindResult::Ptr> &results);
    void setGroups(const QList<DocumentGroup> &groups);
    const QList<DocumentGroup> &groups() const { return m_groups; }

    // The results a row stands for: itself, its map group's or its
    // document group's.
    QList<VLFindResult::Ptr> resultsOfIndex(const QModelIndex &index) const;
    VLFindResult *resultAt(const QModelIndex &index) const;
    QModelIndex indexOfResult(const VLFindResult *result, int column = TextColumn) const;

    // The cell's value by column identifier; an unknown identifier raises
    // "UnknownColumn" (a programming error).
    QVariant objectValueForColumn(const QString &identifier, const QModelIndex &index) const;
    static QString identifierOfColumn(int column);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // internalId: 0 a document group; else (document + 1) for a map group,
    // ((document + 1) << 32) | (map + 1) for a result.
    QList<DocumentGroup> m_groups;
};

// Draws a result's text on one line with its match on the highlight
// colour; a text wider than the column is shortened before the match with
// "…" so that the match stays in sight.
class VLFindResultTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text as shown within `width` points and the match's new range in
    // it (pure: tests call it with a font's measure).
    static QString shortenedText(const QString &text, const VLRange &match, double width,
                                 const std::function<double(const QString &)> &measure, VLRange *shownMatch);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
