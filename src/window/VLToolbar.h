#pragma once

#include <QAction>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>
#include <QVariantMap>

class QTimer;
class VLCommandRouter;
class VLCommandTarget;
class VLToolbar;
class VLToolbarCustomizationPalette;
class VLToolbarDelegate;

// One item of a document window's toolbar, as the delegate builds it from
// its catalogue: texts, image, size and either a command (`selector`, sent
// through the command router) or a view of its own.  The item owns what
// the toolbar shows for it.
class VLToolbarItem : public QObject
{
    Q_OBJECT

public:
    explicit VLToolbarItem(const QString &identifier, QObject *parent = nullptr);
    ~VLToolbarItem() override;

    QString itemIdentifier() const { return m_identifier; }
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString paletteLabel() const { return m_paletteLabel; }
    void setPaletteLabel(const QString &label) { m_paletteLabel = label; }
    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString &toolTip);
    // The name of the image resource shown (empty for views and spaces).
    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name);
    QIcon image() const;
    // The item's least and greatest size (the image or view, without the
    // label); invalid: the toolbar's default for its size mode.
    QSize minSize() const { return m_minSize; }
    QSize maxSize() const { return m_maxSize; }
    void setMinSize(const QSize &size);
    void setMaxSize(const QSize &size);
    // The command the item sends; empty for view items and spaces.
    QString selector() const { return m_selector; }
    // The action the toolbar's button triggers (none for views and spaces).
    QAction *action() const { return m_action; }
    void setAction(QAction *action, const QString &selector);
    // A view in place of a button (the insert pull-down, the drag view); the
    // item takes it.
    QWidget *view() const { return m_view; }
    void setView(QWidget *view);
    bool autovalidates() const { return m_autovalidates; }
    void setAutovalidates(bool autovalidates) { m_autovalidates = autovalidates; }
    bool isSeparator() const;
    bool isFlexibleSpace() const;

    // What stands in the toolbar for the item (made on first request) and
    // the toolbar action that places it.
    QWidget *widget();
    QAction *toolbarAction();
    // Follows the toolbar's display mode and default image size.
    void applyDisplay(int displayMode, const QSize &defaultSize);

private:
    void applySize();

    QString m_identifier;
    QString m_label;
    QString m_paletteLabel;
    QString m_toolTip;
    QString m_imageName;
    QSize m_minSize;
    QSize m_maxSize;
    QSize m_defaultSize{32, 32};
    QString m_selector;
    QPointer<QAction> m_action;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_widget;
    QPointer<QToolButton> m_button;
    QPointer<QAction> m_toolbarAction;
    int m_displayMode = 1;
    bool m_autovalidates = false;
};

// The toolbar of a document window.  Its items come from the delegate by
// identifier; the user rearranges them in the customisation palette, and
// the items, the display mode and the size mode are kept in the user
// defaults under the toolbar's identifier, so every new window shows them.
class VLToolbar : public QToolBar
{
    Q_OBJECT

public:
    // Display modes and size modes, numbered as saved.
    enum DisplayMode {
        DisplayModeDefault = 0,
        DisplayModeIconAndLabel = 1,
        DisplayModeIconOnly = 2,
        DisplayModeLabelOnly = 3
    };
    enum SizeMode { SizeModeDefault = 0, SizeModeRegular = 1, SizeModeSmall = 2 };
    // The keys of the saved configuration.
    static const QString ItemIdentifiersKey; // "TB Item Identifiers"
    static const QString DisplayModeKey;     // "TB Display Mode"
    static const QString SizeModeKey;        // "TB Size Mode"

    explicit VLToolbar(const QString &identifier, QWidget *parent = nullptr);
    ~VLToolbar() override;

    QString identifier() const { return m_identifier; }
    VLToolbarDelegate *delegate() const;
    // Fills the toolbar: the saved configuration when the toolbar keeps
    // one, else the delegate's default set.
    void setDelegate(VLToolbarDelegate *delegate);

    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode);
    int sizeMode() const { return m_sizeMode; }
    // Small is mode 2, anything else is regular.  Tells the delegate,
    // which adapts the items it lists.
    void setSizeMode(int mode);
    bool isSmall() const { return m_sizeMode == SizeModeSmall; }
    bool allowsUserCustomization() const { return m_allowsUserCustomization; }
    void setAllowsUserCustomization(bool allows) { m_allowsUserCustomization = allows; }
    bool autosavesConfiguration() const { return m_autosavesConfiguration; }
    void setAutosavesConfiguration(bool autosaves) { m_autosavesConfiguration = autosaves; }

    const QList<VLToolbarItem *> &items() const { return m_items; }
    QStringList itemIdentifiers() const;
    VLToolbarItem *itemWithIdentifier(const QString &identifier) const;
    // Builds the item through the delegate and places it at `index` (at the
    // end when out of range); false for an identifier the delegate does
    // not know (logged).
    bool insertItemWithItemIdentifier(const QString &identifier, int index);
    void removeItemAtIndex(int index);
    void moveItem(int from, int to);
    // Replaces every item; unknown identifiers are skipped with a warning.
    void setItemIdentifiers(const QStringList &identifiers);

    // The configuration as saved, and taking one up (unknown identifiers
    // skipped).  An empty or unreadable dictionary changes nothing.
    QVariantMap configurationDictionary() const;
    void setConfigurationFromDictionary(const QVariantMap &configuration);
    // Writes the configuration to the user defaults when the toolbar keeps
    // one, and gives it to the other toolbars of the identifier; called
    // after every change the user makes.
    void saveConfiguration() const;

    // "Customize Toolbar...": the palette of allowed items (one per toolbar).
    void runCustomizationPalette();
    VLToolbarCustomizationPalette *customizationPalette() const;

    // Enables each command item as the window's rules decide.
    void validateVisibleItems();

signals:
    void itemsChanged();

private:
    void placeItem(VLToolbarItem *item, int index);
    QSize defaultItemSize() const;
    void applyDisplayToItems();

    QString m_identifier;
    QPointer<VLToolbarDelegate> m_delegate;
    QList<VLToolbarItem *> m_items;
    int m_displayMode = DisplayModeIconAndLabel;
    int m_sizeMode = SizeModeRegular;
    bool m_allowsUserCustomization = true;
    bool m_autosavesConfiguration = true;
    bool m_restoring = false;
    QTimer *m_validationTimer = nullptr;
    QPointer<VLToolbarCustomizationPalette> m_palette;
};

// The delegate of the document window's toolbar: the identifiers it offers,
// the default set, and the catalogue its items are built from.
class VLToolbarDelegate : public QObject
{
    Q_OBJECT

public:
    // The standard items.
    static const QString SeparatorItemIdentifier;        // "NSToolbarSeparatorItem"
    static const QString FlexibleSpaceItemIdentifier;    // "NSToolbarFlexibleSpaceItem"
    static const QString PrintItemIdentifier;            // "NSToolbarPrintItem"
    static const QString ShowColorsItemIdentifier;       // "NSToolbarShowColorsItem"
    static const QString ShowFontsItemIdentifier;        // "NSToolbarShowFontsItem"
    static const QString CustomizeToolbarItemIdentifier; // "NSToolbarCustomizeToolbarItem"

    explicit VLToolbarDelegate(QObject *parent = nullptr);
    ~VLToolbarDelegate() override;

    // The Insert item's pull-down (the delegate shows it in the toolbar).
    QToolButton *insertPopup() const { return m_insertPopup; }
    // The pull-down's menu is the delegate's from now on.
    void setInsertPopup(QToolButton *popup);
    QMenu *insertMenu() const { return m_insertMenu; }
    // Enables the menu's commands as the window's rules decide.
    void validateMenu(QMenu *menu) const;

    QStringList toolbarAllowedItemIdentifiers(const VLToolbar *toolbar) const;
    QStringList toolbarDefaultItemIdentifiers(const VLToolbar *toolbar) const;
    // A new item for the toolbar's size mode; none for an identifier
    // outside the catalogue.  Palette items and toolbar items are alike.
    VLToolbarItem *toolbarItemForItemIdentifier(VLToolbar *toolbar, const QString &identifier,
                                                bool willBeInsertedIntoToolbar);
    // Adapts the listed items already in the toolbar to its size mode.
    void toolbarSizeModeChanged(VLToolbar *toolbar);

    // Enables the item's command as the responder chain decides.
    void validateItem(VLToolbarItem *item) const;

    // Commands go through the router when there is one (the application's),
    // else straight to the target (the window's controller).
    static void setCommandRouter(VLCommandRouter *router);
    static VLCommandRouter *commandRouter();
    void setCommandTarget(VLCommandTarget *target) { m_target = target; }
    // An action sending the selector, for the toolbar and the Insert menu.
    QAction *makeCommandAction(const QString &selector, const QString &title, QObject *parent);

private:
    QPointer<QToolButton> m_insertPopup;
    QPointer<QMenu> m_insertMenu;
    VLCommandTarget *m_target = nullptr;
};
