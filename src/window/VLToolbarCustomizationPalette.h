#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class VLToolbar;

// "Customize Toolbar...": the toolbar's items beside the items its delegate
// allows.  The user adds, removes and reorders items, restores the default
// set and picks the display and size; every change shows in the toolbar at
// once and is saved with its configuration.
class VLToolbarCustomizationPalette : public QDialog
{
    Q_OBJECT

public:
    explicit VLToolbarCustomizationPalette(VLToolbar *toolbar);
    ~VLToolbarCustomizationPalette() override;

    VLToolbar *toolbar() const;
    QListWidget *currentItemsList() const { return m_current; }
    QListWidget *allowedItemsList() const { return m_allowed; }

    // The palette's buttons.  Adding puts the allowed item after the
    // selected toolbar item (at the end when none is selected) and selects
    // it; an item
    // other than a separator or a space that is already in the toolbar is
    // not added twice.
    bool addAllowedItem(const QString &identifier);
    void removeSelectedItem();
    void moveSelectedItem(int step);
    void restoreDefaultSet();
    // 1 icon and label, 2 icon only, 3 label only.
    void setDisplayMode(int mode);
    void setUseSmallSize(bool small);

private:
    void reloadCurrentItems();
    void fillAllowedItems();

    QPointer<VLToolbar> m_toolbar;
    QListWidget *m_current = nullptr;
    QListWidget *m_allowed = nullptr;
    QComboBox *m_display = nullptr;
    QCheckBox *m_small = nullptr;
};
