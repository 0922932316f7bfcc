/*
 * Keeps a grid of checkable buttons and one bound number in step. Cells and tags sit in two
 * parallel lists, so a shared index pairs a button with its tag. A bound change reaches reread,
 * which checks the matching cell; a click goes the other way, checking the cell, writing its tag
 * to the object and then emitting cellClicked. Checking a cell from code does not emit clicked, so
 * showing a value does not write it back.
 */
#include "inspectors/VLButtonMatrix.h"

#include "foundation/VLKVONotification.h"
#include "inspectors/VLInspectorValueTransformers.h"
#include "inspectors/VLSubsetArrayController.h"

#include <QAbstractButton>
#include <QGridLayout>

VLButtonMatrix::VLButtonMatrix(QWidget *parent) : QWidget(parent), m_grid(new QGridLayout(this))
{
    m_grid->setSpacing(2);
    m_grid->setContentsMargins(0, 0, 0, 0);
}

VLButtonMatrix::~VLButtonMatrix()
{
    unbind();
}

void VLButtonMatrix::addCell(QAbstractButton *cell, int tag, int row, int column)
{
    cell->setParent(this);
    cell->setCheckable(true);
    // Exclusivity is left to selectCellWithTag, since Qt's auto-exclusive buttons would not let
    // the user or the code leave the whole group unchecked.
    cell->setAutoExclusive(false);
    m_grid->addWidget(cell, row, column);
    m_cells << cell;
    m_tags << tag;
    connect(cell, &QAbstractButton::clicked, this, [this, cell] { clicked(cell); });
}

QAbstractButton *VLButtonMatrix::cellWithTag(int tag) const
{
    const qsizetype index = m_tags.indexOf(tag);
    return index < 0 ? nullptr : m_cells.at(index);
}

int VLButtonMatrix::tagOfCell(const QAbstractButton *cell) const
{
    const qsizetype index = m_cells.indexOf(const_cast<QAbstractButton *>(cell));
    return index < 0 ? 0 : m_tags.at(index);
}

std::optional<int> VLButtonMatrix::selectedTag() const
{
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        if (m_cells.at(i)->isChecked())
            return m_tags.at(i);
    }
    return std::nullopt;
}

void VLButtonMatrix::selectCellWithTag(std::optional<int> tag)
{
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        m_cells.at(i)->setChecked(tag && m_tags.at(i) == *tag);
}

void VLButtonMatrix::clicked(QAbstractButton *cell)
{
    const int tag = tagOfCell(cell);
    // A click on the cell that was already checked has just unchecked it, so the selection is set
    // again before the write.
    selectCellWithTag(tag);
    if (m_object)
        m_object->setValueForKeyPath(tag, m_keyPath);
    emit cellClicked(tag);
}

void VLButtonMatrix::bindSelectedTag(VLObject *object, const QString &keyPath)
{
    unbind();
    if (!object)
        return;
    // A subset controller is told of the key path before the observer is added; unbind makes the
    // matching endObservingKeyPath call.
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(object))
        subset->observingKeyPath(keyPath);
    m_object = object;
    m_keyPath = keyPath;
    object->addObserver(this, keyPath, VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                            if (!change.isPrior)
                                reread();
                        }),
                        0);
    reread();
}

void VLButtonMatrix::unbind()
{
    // The pointer is null once the bound object has died, and then no observation is left to
    // remove.
    VLObject *object = m_object.data();
    if (!object)
        return;
    VLKVONotification::removeObservations(object, this, m_keyPath, nullptr);
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(object))
        subset->endObservingKeyPath(m_keyPath);
    m_object = nullptr;
}

void VLButtonMatrix::reread()
{
    if (!m_object)
        return;
    const QVariant value = m_object->valueForKeyPath(m_keyPath);
    selectCellWithTag(VLNumberValueTransformer::isNumber(value) ? std::optional<int>(value.toInt()) : std::nullopt);
}
