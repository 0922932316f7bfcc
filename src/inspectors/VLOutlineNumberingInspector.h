#pragma once

#include "inspectors/VLInspector.h"

#include <memory>

class QAbstractTableModel;
class QPushButton;
class QTableView;
class VLButtonMatrix;
class VLOutlineNumberFormatItem;

// The outline numbering tab of the data group: how the children of the
// selected topics are numbered, as a table of formats (one row per level
// below the topic: number style, separator, prefix, suffix) and the number
// of levels numbered (the depth buttons; "All" is every level).
//
// The rows are copies of the last selected topic's formats; every change
// to them (a row added, removed or edited) writes a fresh copy of the whole
// list to every selected topic, whose children are renumbered at once.
// Boundaries, shapes, link lines and theme editors give the tab nothing.
//
// Owned by its group's panel; main thread only.
class VLOutlineNumberingInspector : public VLInspector
{
    Q_OBJECT

public:
    using FormatList = QList<std::shared_ptr<VLOutlineNumberFormatItem>>;

    explicit VLOutlineNumberingInspector(const QVariantMap &description);
    ~VLOutlineNumberingInspector() override;

    // The rows; changed through the indexed operations, which the table
    // follows and which write the list to the topics.
    const FormatList &allFormatItems() const { return m_allFormatItems; }
    int countOfAllFormatItems() const { return int(m_allFormatItems.size()); }
    void insertObjectInAllFormatItemsAtIndex(const std::shared_ptr<VLOutlineNumberFormatItem> &item, int index);
    void removeObjectFromAllFormatItemsAtIndex(int index);
    void replaceObjectInAllFormatItemsAtIndex(int index, const std::shared_ptr<VLOutlineNumberFormatItem> &item);

    QTableView *formatTable() const { return m_formatTable; }
    QAbstractTableModel *formatTableModel() const;
    VLButtonMatrix *settingsRadioButtons() const { return m_settingsRadioButtons; }
    QPushButton *addFormatButton() const { return m_addFormatButton; }
    QPushButton *removeFormatButton() const { return m_removeFormatButton; }

    // Writes a copy of the rows to every edited record.
    void pushFormatArrayToSelectedTopics();
    void updateTable();
    void updateSettingsRadioButtons();
    // The selected rows go (the Delete key, the remove button).
    void tableViewDeleteKeyPressed();
    // Sets the depth of every edited record.
    void settingChanged(int depth);
    // What the closed pop-up of a column shows for a transformed index:
    // "numberFormat" 1 to 5 as "2", "B", "b", "I", "i"; "separator" as the
    // separator (empty for the empty one, "." for none).
    static QString popUpTitle(const QString &column, int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *loadInterface() override;
    std::shared_ptr<VLObject> editedObjectFor(VLObject *inspected) const override;
    void refresh() override;

private:
    class FormatModel;
    class FormatDelegate;
    void formatItemsChanged();

    FormatList m_allFormatItems;
    FormatModel *m_model = nullptr;
    QTableView *m_formatTable = nullptr;
    VLButtonMatrix *m_settingsRadioButtons = nullptr;
    QPushButton *m_addFormatButton = nullptr;
    QPushButton *m_removeFormatButton = nullptr;
    bool m_reloading = false;
};
