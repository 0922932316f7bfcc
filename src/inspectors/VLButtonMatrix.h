#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QGridLayout;
class VLObject;

// A matrix of checkable cells, each with a tag (any integer, -1 included):
// at most one cell is selected, none while the bound value is no single
// value (nothing selected, multiple values).  Bound to a key path of an
// object (a filtered key of a tab's controller), it shows the value's tag
// and writes the tag of a clicked cell back through the key path.
//
// Owned by its parent widget; main thread only.
class VLButtonMatrix : public QWidget
{
    Q_OBJECT

public:
    explicit VLButtonMatrix(QWidget *parent = nullptr);
    ~VLButtonMatrix() override;

    // The matrix takes the cell.
    void addCell(QAbstractButton *cell, int tag, int row, int column);
    QAbstractButton *cellWithTag(int tag) const;
    const QList<QAbstractButton *> &cells() const { return m_cells; }
    int tagOfCell(const QAbstractButton *cell) const;
    std::optional<int> selectedTag() const;
    // None deselects every cell.
    void selectCellWithTag(std::optional<int> tag);

    void bindSelectedTag(VLObject *object, const QString &keyPath);
    void unbind();
    // Shows the bound value now.
    void reread();

signals:
    // After a click on a cell (and the write through the binding).
    void cellClicked(int tag);

private:
    void clicked(QAbstractButton *cell);

    QGridLayout *m_grid;
    QList<QAbstractButton *> m_cells;
    QList<int> m_tags;
    QPointer<VLObject> m_object;
    QString m_keyPath;
};
