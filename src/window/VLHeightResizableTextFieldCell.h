#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include "richtext/VLSimplifiedTextView.h"

#include <functional>
#include <memory>

class QTextDocument;
class VLAttributedString;
class VLOutlineViewController;
class VLSimplifiedTextStorage;
class VLTextStorage;

// The cell of the outline's "Outline" column: draws the wrapping,
// multi-line title of a row, and edits it in the window's one field editor.
// While a title is edited the editor shows a plain-looking copy of it whose
// every change reaches the topic's title on the canvas (and so the model)
// as it is typed; Return ends the edit, Shift-Return breaks the line.  The
// icon columns draw as usual.  Owned by the outline view; main thread only.
class VLHeightResizableTextFieldCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    VLHeightResizableTextFieldCell(VLOutlineViewController *controller, QAbstractItemView *view);
    ~VLHeightResizableTextFieldCell() override;

    // The title laid out at the width, as drawn and measured.
    static std::unique_ptr<QTextDocument> layoutForTitle(const VLAttributedString &title, double width);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // The title reached the model while it was typed.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The next edit selects this range of the title (clamped to it) rather
    // than the whole title.
    void setRequestedSelection(int start, int length) const;
    // The storage of the edit running now; none between edits.
    VLSimplifiedTextStorage *editedStorage() const { return m_storage.get(); }
    VLSimplifiedTextView *fieldEditor() const { return qobject_cast<VLSimplifiedTextView *>(m_fieldEditor.data()); }
    // The row whose title is edited now; invalid between edits.
    QModelIndex editedIndex() const;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    struct Edit;
    void endEditing() const;

    QPointer<VLOutlineViewController> m_controller;
    QAbstractItemView *m_view;
    // Compared with widgets that may be in their destructor: kept as a
    // plain widget.
    mutable QPointer<QWidget> m_fieldEditor;
    mutable std::unique_ptr<VLSimplifiedTextStorage> m_storage;
    mutable std::unique_ptr<Edit> m_edit;
    mutable int m_requestedStart = -1;
    mutable int m_requestedLength = 0;
};
