#pragma once

#include <QHash>
#include <QPointer>
#include <QSplitter>
#include <QString>
#include <QStringList>

#include <functional>

class QVariantAnimation;
class QWidget;

// A split view whose areas carry an identifier, a minimum and a maximum
// dimension along the split's direction and a collapsible flag.  An area is
// any widget (a `VLSplitArea`, or another `VLSplitView` nested as an area);
// its identifier is its object name.  The sizes and collapsed states are
// saved in the user defaults under the autosave name, one entry per split
// view ("VLSplitView <name>": a list of "identifier:size:collapsed").
class VLSplitView : public QSplitter
{
    Q_OBJECT

public:
    // `stacked`: areas one above the other; otherwise side by side.
    VLSplitView(bool stacked, const QString &identifier, QWidget *parent = nullptr);
    ~VLSplitView() override;

    static constexpr int UnlimitedDimension = 1000000;

    QString identifier() const { return objectName(); }
    bool isStacked() const { return orientation() == Qt::Vertical; }

    // --- Areas --------------------------------------------------------------
    // Gives an area its identifier and limits; a maximum of 0 means unlimited.
    static void configureArea(QWidget *area, const QString &identifier, int minimum, int maximum, bool collapsible);
    // Inserts at a position among the areas (beyond the last appends) and
    // applies the area's limits along this split's direction.
    void insertArea(QWidget *area, int position, int startingDimension = -1);
    void moveArea(QWidget *area, int position);
    // A direct area, or one anywhere below (nested split views included).
    QWidget *areaWithIdentifier(const QString &identifier) const;
    QWidget *findAreaWithIdentifier(const QString &identifier) const;
    // The split view holding the area with that identifier (this or one below).
    VLSplitView *splitViewHoldingArea(const QString &identifier);
    int positionOfArea(const QWidget *area) const { return indexOf(const_cast<QWidget *>(area)); }
    QStringList areaIdentifiers() const;

    // --- Sizes --------------------------------------------------------------
    int dimensionOfArea(const QWidget *area) const;
    void setDimensionOfArea(QWidget *area, int dimension);
    static int minimumDimensionOfArea(const QWidget *area);
    static int maximumDimensionOfArea(const QWidget *area);
    void setMinimumDimensionOfArea(QWidget *area, int minimum);
    void setMaximumDimensionOfArea(QWidget *area, int maximum);
    static bool isAreaCollapsible(const QWidget *area);

    // --- Collapsing ---------------------------------------------------------
    // A collapsed area is hidden; its neighbours take its room.  Collapsing an
    // area that is not collapsible does nothing.
    bool collapseArea(QWidget *area);
    void expandArea(QWidget *area);
    bool isAreaCollapsed(const QWidget *area) const;
    // The same, the sizes sliding there over `AnimationDuration` ms.  The
    // area counts as collapsed (expanded) from the start; a new animation
    // first brings a running one to its end.
    void collapseAreaAnimated(QWidget *area);
    void expandAreaAnimated(QWidget *area);
    // Collapses the area at once, makes the size it comes back with at
    // least `leastDimension`, and expands it with animation.
    void openArea(QWidget *area, int leastDimension);
    bool isAnimating() const;
    // Ends a running animation at its end sizes.
    void finishAnimation();
    // The dimension the area has when shown, or comes back with when
    // expanded.
    int rememberedDimensionOfArea(const QWidget *area) const;
    static constexpr int AnimationDuration = 180;

    // --- Saved state --------------------------------------------------------
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString &name) { m_autosaveName = name; }
    static QString defaultsKeyForAutosaveName(const QString &name);
    // Writes the sizes and collapsed states (nothing without an autosave name).
    void saveState();
    // Restores this split view's saved state; when it was found, nested split
    // views restore theirs too.  False when there was nothing to restore.
    bool restoreSavedState();
    // Keeps every area within its limits after a restore or a resize.
    void adjustSubviews();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyLimits(QWidget *area);
    // Restored sizes wait until the split view has its real size: a split
    // view that is not shown yet would share out any difference by itself.
    void applyRestoredSizes();

    // Slides the sizes from where they are to `target`; `done` runs at the
    // end (also when the animation is cut short).
    void animateSizes(const QList<int> &target, std::function<void()> done);
    // The room the area gives up or takes goes to (comes from) the largest
    // other shown area.
    QList<int> sizesWithArea(const QWidget *area, int dimension) const;

    QString m_autosaveName;
    QHash<QString, int> m_restoredSizes;
    QPointer<QVariantAnimation> m_animation;
    std::function<void()> m_animationDone;
};

// A plain area of a split view: holds one content widget filling it.
class VLSplitArea : public QWidget
{
    Q_OBJECT

public:
    VLSplitArea(const QString &identifier, int minimum, int maximum, bool collapsible, QWidget *parent = nullptr);
    // The content fills the area; the previous content is detached (not deleted).
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }

private:
    QWidget *m_contentView = nullptr;
};
