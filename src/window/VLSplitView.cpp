/*
 * Lays out identified areas along one direction, keeps them within limits, and collapses, expands,
 * saves and restores them. Per-area facts live as dynamic properties on the area widgets, while
 * the split view holds the pending restored sizes and the one running slide. Size changes on a
 * laid-out view mostly go through sizesWithArea, which lets the largest other shown area absorb
 * the difference. Animated changes must first end a running slide, since its closing step is kept
 * in a single member. Restored sizes wait in a table until the view is visible, and are forgotten
 * one pass of the event loop after being applied.
 */
#include "window/VLSplitView.h"

#include "platform/VLUserDefaults.h"

#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace {
// Kept on the widget itself, so any widget can serve as an area and the values go with it when it
// is moved.
const char *const MinimumProperty = "VLSplitMinimum";
const char *const MaximumProperty = "VLSplitMaximum";
const char *const CollapsibleProperty = "VLSplitCollapsible";
// Separate from the widget's hidden state: during a closing slide the area is still on screen but
// already counts as collapsed.
const char *const CollapsedProperty = "VLSplitCollapsed";
// The size an area comes back with when expanded, also used wherever the splitter still reports 0
// for it.
const char *const RememberedProperty = "VLSplitRemembered";
} // namespace

VLSplitView::VLSplitView(bool stacked, const QString &identifier, QWidget *parent)
    : QSplitter(stacked ? Qt::Vertical : Qt::Horizontal, parent)
{
    setObjectName(identifier);
    // Dragging a handle cannot squeeze an area to nothing, so collapsing happens only through the
    // collapse methods, which record the flag and the size to return to.
    setChildrenCollapsible(false);
    connect(this, &QSplitter::splitterMoved, this, [this] { saveState(); });
}

VLSplitView::~VLSplitView() = default;

// Only records the values. The widget's real limits change when the area is inserted, or at the
// next adjustSubviews if it is already in a split view.
void VLSplitView::configureArea(QWidget *area, const QString &identifier, int minimum, int maximum, bool collapsible)
{
    area->setObjectName(identifier);
    area->setProperty(MinimumProperty, minimum);
    area->setProperty(MaximumProperty, maximum > 0 ? maximum : UnlimitedDimension);
    area->setProperty(CollapsibleProperty, collapsible);
}

int VLSplitView::minimumDimensionOfArea(const QWidget *area)
{
    return area ? area->property(MinimumProperty).toInt() : 0;
}

int VLSplitView::maximumDimensionOfArea(const QWidget *area)
{
    if (!area)
        return 0;
    const QVariant value = area->property(MaximumProperty);
    // A widget that was never configured has no maximum, while its minimum reads as 0.
    return value.isValid() ? value.toInt() : UnlimitedDimension;
}

bool VLSplitView::isAreaCollapsible(const QWidget *area)
{
    return area && area->property(CollapsibleProperty).toBool();
}

void VLSplitView::applyLimits(QWidget *area)
{
    // At least one point: with none the splitter would keep the content's
    // own least size instead.
    const int minimum = qMax(1, minimumDimensionOfArea(area));
    // UnlimitedDimension is 1000000, below Qt's own ceiling, so this cap matters only for a larger
    // maximum set by a caller.
    const int maximum = qMin(maximumDimensionOfArea(area), QWIDGETSIZE_MAX);
    if (isStacked()) {
        area->setMinimumHeight(minimum);
        area->setMaximumHeight(maximum);
    } else {
        area->setMinimumWidth(minimum);
        area->setMaximumWidth(maximum);
    }
}

void VLSplitView::insertArea(QWidget *area, int position, int startingDimension)
{
    if (!area)
        return;
    const int at = position < 0 || position > count() ? count() : position;
    insertWidget(at, area);
    applyLimits(area);
    if (startingDimension >= 0) {
        // The dimension is bounded by the limits first, and the bounded value is what gets queued
        // below: with a minimum of 150, a start of 100 is queued as 150. A negative starting
        // dimension leaves the size to the splitter.
        setDimensionOfArea(area, startingDimension);
        // Applied again once shown (a saved state read meanwhile wins).
        m_restoredSizes.insert(area->objectName(), area->property(RememberedProperty).toInt());
    }
}

// The position is the index the area has after the move, and a position out of range means the
// last. Sizes travel with their areas: moving the first of 200, 500, 300 to the end gives 500,
// 300, 200.
void VLSplitView::moveArea(QWidget *area, int position)
{
    if (indexOf(area) < 0)
        return;
    const QList<int> before = sizes();
    const int from = indexOf(area);
    const int to = position < 0 || position >= count() ? count() - 1 : position;
    QList<int> reordered = before;
    reordered.move(from, to);
    insertWidget(to, area);
    setSizes(reordered);
}

QWidget *VLSplitView::areaWithIdentifier(const QString &identifier) const
{
    for (int i = 0; i < count(); ++i) {
        if (widget(i)->objectName() == identifier)
            return widget(i);
    }
    return nullptr;
}

// Direct areas win over nested ones, so with a repeated identifier the one nearest this split view
// is returned.
QWidget *VLSplitView::findAreaWithIdentifier(const QString &identifier) const
{
    if (QWidget *direct = areaWithIdentifier(identifier))
        return direct;
    for (int i = 0; i < count(); ++i) {
        if (auto *nested = qobject_cast<VLSplitView *>(widget(i))) {
            if (QWidget *found = nested->findAreaWithIdentifier(identifier))
                return found;
        }
    }
    return nullptr;
}

// Sizing and collapsing work only on a split view's direct areas, so a caller needs the holder
// rather than the outermost split view.
VLSplitView *VLSplitView::splitViewHoldingArea(const QString &identifier)
{
    if (areaWithIdentifier(identifier))
        return this;
    for (int i = 0; i < count(); ++i) {
        if (auto *nested = qobject_cast<VLSplitView *>(widget(i))) {
            if (VLSplitView *holder = nested->splitViewHoldingArea(identifier))
                return holder;
        }
    }
    return nullptr;
}

QStringList VLSplitView::areaIdentifiers() const
{
    QStringList identifiers;
    for (int i = 0; i < count(); ++i)
        identifiers << widget(i)->objectName();
    return identifiers;
}

// An area that is collapsed, or not held here, counts as 0, even while it is still sliding shut.
int VLSplitView::dimensionOfArea(const QWidget *area) const
{
    const int index = indexOf(const_cast<QWidget *>(area));
    if (index < 0 || isAreaCollapsed(area))
        return 0;
    const int size = sizes().value(index);
    if (size > 0)
        return size;
    // Not laid out yet: what was asked for.
    const QVariant remembered = area->property(RememberedProperty);
    return remembered.isValid() ? remembered.toInt() : 0;
}

void VLSplitView::setDimensionOfArea(QWidget *area, int dimension)
{
    const int index = indexOf(area);
    if (index < 0)
        return;
    const int bounded = qBound(minimumDimensionOfArea(area), dimension, maximumDimensionOfArea(area));
    // Recorded even when the area is collapsed or not laid out, so a later expand or save uses the
    // new size.
    area->setProperty(RememberedProperty, bounded);
    if (isVisible() && !isAreaCollapsed(area) && sizes().value(index) > 0) {
        // Laid out: the largest neighbour gives or takes the difference, so
        // the area gets exactly what was asked.
        setSizes(sizesWithArea(area, bounded));
        return;
    }
    // Without a layout the sizes are still 0. Each such area that is not collapsed gets its
    // remembered size, or 1 as a placeholder: with 200 remembered for the first of two areas,
    // setting the second to 300 passes 200, 300.
    QList<int> current = sizes();
    for (int i = 0; i < count(); ++i) {
        if (current.at(i) <= 0 && !isAreaCollapsed(widget(i))) {
            const QVariant remembered = widget(i)->property(RememberedProperty);
            current[i] = remembered.isValid() ? remembered.toInt() : 1;
        }
    }
    current[index] = bounded;
    setSizes(current);
}

// A remembered size is left as it is, even if it now falls outside the limits; expanding bounds it
// again.
void VLSplitView::setMinimumDimensionOfArea(QWidget *area, int minimum)
{
    if (!area)
        return;
    area->setProperty(MinimumProperty, minimum);
    if (indexOf(area) >= 0)
        applyLimits(area);
}

void VLSplitView::setMaximumDimensionOfArea(QWidget *area, int maximum)
{
    if (!area)
        return;
    area->setProperty(MaximumProperty, maximum > 0 ? maximum : UnlimitedDimension);
    if (indexOf(area) >= 0)
        applyLimits(area);
}

// True means the area is collapsed on return, including when it already was; openArea relies on
// this. False means it is not held here or not collapsible.
bool VLSplitView::collapseArea(QWidget *area)
{
    if (indexOf(area) < 0 || !isAreaCollapsible(area))
        return false;
    if (!isAreaCollapsed(area)) {
        // Read before hiding, because a hidden widget reports a size of 0.
        const int size = sizes().value(indexOf(area));
        if (size > 0)
            area->setProperty(RememberedProperty, size);
        // The largest other area takes the room.
        QList<int> current = sizes();
        const int index = indexOf(area);
        int largest = -1;
        for (int i = 0; i < count(); ++i) {
            if (i != index && !isAreaCollapsed(widget(i)) && (largest < 0 || current.at(i) > current.at(largest)))
                largest = i;
        }
        area->setProperty(CollapsedProperty, true);
        area->hide();
        if (largest >= 0 && size > 0) {
            // The area's handle disappears with it, so its width is handed over too: 200 and 600
            // with a handle of 5 become 0 and 805.
            current[largest] += size + handleWidth();
            current[index] = 0;
            setSizes(current);
        }
        saveState();
    }
    return true;
}

void VLSplitView::expandArea(QWidget *area)
{
    if (indexOf(area) < 0 || !isAreaCollapsed(area))
        return;
    area->setProperty(CollapsedProperty, false);
    area->show();
    // The splitter has to take the shown area into its layout before setDimensionOfArea reads the
    // sizes. The collapsed flag is already cleared for the same reason, as that method treats a
    // collapsed area differently.
    refresh();
    const QVariant remembered = area->property(RememberedProperty);
    setDimensionOfArea(area, remembered.isValid() ? remembered.toInt() : minimumDimensionOfArea(area));
    saveState();
}

// During a closing slide the flag is already set, so this gives the full size from before the
// slide and not a size in between.
int VLSplitView::rememberedDimensionOfArea(const QWidget *area) const
{
    if (!area)
        return 0;
    if (!isAreaCollapsed(area) && indexOf(const_cast<QWidget *>(area)) >= 0) {
        const int size = sizes().value(indexOf(const_cast<QWidget *>(area)));
        if (size > 0)
            return size;
    }
    return area->property(RememberedProperty).toInt();
}

// For 200, 600, 300, setting the first to 350 gives 350, 450, 300, and setting it to 0 gives 0,
// 800, 300. The giving neighbour keeps at least 1, so the sum can grow when it has too little to
// give. With no other shown area, only the area's own entry changes.
QList<int> VLSplitView::sizesWithArea(const QWidget *area, int dimension) const
{
    QList<int> current = sizes();
    const int index = indexOf(const_cast<QWidget *>(area));
    int largest = -1;
    for (int i = 0; i < count(); ++i) {
        if (i != index && !isAreaCollapsed(widget(i)) && (largest < 0 || current.at(i) > current.at(largest)))
            largest = i;
    }
    if (largest >= 0)
        current[largest] = qMax(1, current.at(largest) - (dimension - current.at(index)));
    current[index] = dimension;
    return current;
}

// The caller must have ended any earlier slide, because the stored closing step is overwritten
// here.
void VLSplitView::animateSizes(const QList<int> &target, std::function<void()> done)
{
    const QList<int> from = sizes();
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(AnimationDuration);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, target](const QVariant &value) {
        const double t = value.toDouble();
        QList<int> now;
        // Each step is worked out from the starting sizes, so rounding does not add up. Adding 0.5
        // rounds to the nearest point: from 200 to 101, halfway is 150.5 and becomes 151.
        for (int i = 0; i < target.size() && i < from.size(); ++i)
            now << int(from.at(i) + (target.at(i) - from.at(i)) * t + 0.5);
        setSizes(now);
    });
    // Sets the exact end sizes before the caller's step runs. It is kept in a member so that
    // either the natural end or finishAnimation can take it, whichever comes first.
    m_animationDone = [this, target, done = std::move(done)] {
        setSizes(target);
        if (done)
            done();
    };
    connect(animation, &QVariantAnimation::finished, this, [this] {
        // Emptying the member before the call makes the step run once, and lets it start another
        // slide without its own function being replaced while running.
        if (auto finish = std::exchange(m_animationDone, {}))
            finish();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool VLSplitView::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void VLSplitView::finishAnimation()
{
    // Taken before stopping, so a finished signal from the stop finds nothing to run. Qt does not
    // send that signal for an animation stopped before its end, hence the direct call below. With
    // no slide pending, nothing happens.
    auto finish = std::exchange(m_animationDone, {});
    if (m_animation)
        m_animation->stop();
    if (finish)
        finish();
}

void VLSplitView::collapseAreaAnimated(QWidget *area)
{
    // Comes before the checks, since the old slide's closing step may still change the sizes and
    // hide an area.
    finishAnimation();
    if (indexOf(area) < 0 || !isAreaCollapsible(area) || isAreaCollapsed(area))
        return;
    if (!isVisible()) {
        collapseArea(area);
        return;
    }
    const int size = sizes().value(indexOf(area));
    if (size > 0)
        area->setProperty(RememberedProperty, size);
    // Collapsed from the start: a toggle during the slide opens it again.
    area->setProperty(CollapsedProperty, true);
    // The configured minimum would hold the area open partway, so it is lowered for the slide; the
    // closing step puts the limits back.
    isStacked() ? area->setMinimumHeight(1) : area->setMinimumWidth(1);
    QPointer<QWidget> guarded(area);
    animateSizes(sizesWithArea(area, 0), [this, guarded] {
        // The area may have been deleted during the slide, or expanded by expandArea, which does
        // not end the slide; in neither case may it be hidden.
        if (!guarded || !isAreaCollapsed(guarded))
            return;
        guarded->hide();
        applyLimits(guarded);
        saveState();
    });
}

void VLSplitView::expandAreaAnimated(QWidget *area)
{
    finishAnimation();
    if (indexOf(area) < 0 || !isAreaCollapsed(area))
        return;
    if (!isVisible()) {
        expandArea(area);
        return;
    }
    // A remembered 80 with a minimum of 150 opens at 150, and an area with nothing remembered
    // opens at its minimum.
    const int dimension =
        qBound(minimumDimensionOfArea(area), rememberedDimensionOfArea(area), maximumDimensionOfArea(area));
    area->setProperty(RememberedProperty, dimension);
    area->setProperty(CollapsedProperty, false);
    isStacked() ? area->setMinimumHeight(1) : area->setMinimumWidth(1);
    area->show();
    // The handle beside the area takes its room now, not at the end.
    refresh();
    // Showing the area may already have given it room. Starting from 0 lets the slide begin
    // closed, with the neighbour holding the space it will give back: from about 0 and 800, a
    // dimension of 200 ends at 200 and 600.
    setSizes(sizesWithArea(area, 0));
    QPointer<QWidget> guarded(area);
    animateSizes(sizesWithArea(area, dimension), [this, guarded] {
        if (!guarded)
            return;
        // The real minimum returns only now; applied earlier, it would make the area jump open to
        // that size.
        applyLimits(guarded);
        saveState();
    });
}

void VLSplitView::openArea(QWidget *area, int leastDimension)
{
    finishAnimation();
    // An area that is already open is shut first, so it slides open anew. One that cannot collapse
    // is left untouched.
    if (!collapseArea(area))
        return;
    // A remembered 120 with a least dimension of 200 becomes 200; a larger remembered size is
    // kept. The area's own maximum still bounds the result in the expansion.
    if (area->property(RememberedProperty).toInt() < leastDimension)
        area->setProperty(RememberedProperty, leastDimension);
    expandAreaAnimated(area);
}

bool VLSplitView::isAreaCollapsed(const QWidget *area) const
{
    return area && area->property(CollapsedProperty).toBool();
}

QString VLSplitView::defaultsKeyForAutosaveName(const QString &name)
{
    return QStringLiteral("VLSplitView ") + name;
}

void VLSplitView::saveState()
{
    if (m_autosaveName.isEmpty())
        return;
    QStringList entries;
    const QList<int> current = sizes();
    for (int i = 0; i < count(); ++i) {
        QWidget *area = widget(i);
        const bool collapsed = isAreaCollapsed(area);
        int size = current.value(i);
        // A collapsed or not yet laid out area would be written as 0 and lose its size, so the
        // remembered one is saved in its place.
        if (collapsed || size <= 0) {
            const QVariant remembered = area->property(RememberedProperty);
            size = remembered.isValid() ? remembered.toInt() : 0;
        }
        entries << QStringLiteral("%1:%2:%3").arg(area->objectName()).arg(size).arg(collapsed ? 1 : 0);
    }
    VLUserDefaults::standardUserDefaults().setObjectForKey(entries, defaultsKeyForAutosaveName(m_autosaveName));
}

bool VLSplitView::restoreSavedState()
{
    if (m_autosaveName.isEmpty())
        return false;
    const QStringList entries =
        VLUserDefaults::standardUserDefaults().objectForKey(defaultsKeyForAutosaveName(m_autosaveName)).toStringList();
    if (entries.isEmpty())
        return false;
    // Drops the starting dimensions queued by insertArea, so the saved state takes precedence over
    // them.
    m_restoredSizes.clear();
    for (const QString &entry : entries) {
        // The identifier may itself hold colons: the last two fields are numbers.
        const int second = entry.lastIndexOf(QLatin1Char(':'));
        // For "a:b:220:0" the last colon is at 7 and the one before it at 3, giving identifier
        // "a:b", size 220 and not collapsed. Entries with fewer than two colons, or naming no
        // direct area, are skipped.
        const int first = second > 0 ? entry.lastIndexOf(QLatin1Char(':'), second - 1) : -1;
        if (first < 0)
            continue;
        QWidget *area = areaWithIdentifier(entry.left(first));
        if (!area)
            continue;
        bool sizeOk = false;
        const int size = entry.mid(first + 1, second - first - 1).toInt(&sizeOk);
        // An unusable size leaves the remembered one in place, but the collapsed state of the
        // entry is still applied.
        if (sizeOk && size > 0) {
            area->setProperty(RememberedProperty, size);
            m_restoredSizes.insert(area->objectName(), size);
        }
        if (entry.mid(second + 1) == QLatin1String("1")) {
            // Set directly rather than through collapseArea, which would replace the size just
            // restored with the current one and save in the middle of the restore.
            area->setProperty(CollapsedProperty, true);
            area->hide();
        } else if (isAreaCollapsed(area)) {
            area->setProperty(CollapsedProperty, false);
            area->show();
        }
    }
    // A view that is not visible keeps the sizes waiting for its show event.
    if (isVisible())
        applyRestoredSizes();
    for (int i = 0; i < count(); ++i) {
        if (auto *nested = qobject_cast<VLSplitView *>(widget(i)))
            nested->restoreSavedState();
    }
    return true;
}

// Fits the waiting sizes to the real room. With a width of 1005, a handle of 5 and saved sizes 200
// and 600, the room is 1000, and the larger area takes the missing 200, giving 200 and 800.
void VLSplitView::applyRestoredSizes()
{
    if (m_restoredSizes.isEmpty() || count() == 0)
        return;
    QList<int> wanted;
    int largest = -1;
    int total = 0;
    const QList<int> current = sizes();
    for (int i = 0; i < count(); ++i) {
        QWidget *area = widget(i);
        int size = isAreaCollapsed(area) ? 0 : m_restoredSizes.value(area->objectName(), current.value(i));
        wanted << size;
        total += size;
        if (size > 0 && (largest < 0 || size > wanted.at(largest)))
            largest = i;
    }
    // The largest area takes up what the saved sizes leave over or lack.
    int available = isStacked() ? height() : width();
    int shown = 0;
    // Counts areas that are not explicitly hidden, which works even before the window is on
    // screen. Handles stand only between shown areas, so there is one fewer of them.
    for (int i = 0; i < count(); ++i)
        shown += widget(i)->isHidden() ? 0 : 1;
    available -= qMax(0, shown - 1) * handleWidth();
    if (largest >= 0 && available > 0)
        wanted[largest] = qMax(1, wanted.at(largest) + available - total);
    setSizes(wanted);
    // Layout settles within this pass of the event loop; later resizes are
    // the user's.
    QMetaObject::invokeMethod(
        this, [this] { m_restoredSizes.clear(); }, Qt::QueuedConnection);
}

void VLSplitView::resizeEvent(QResizeEvent *event)
{
    // The splitter lays itself out for the new size first, and the waiting sizes then override
    // that result. Once they are cleared, a resize is left to the splitter.
    QSplitter::resizeEvent(event);
    if (isVisible())
        applyRestoredSizes();
}

void VLSplitView::showEvent(QShowEvent *event)
{
    QSplitter::showEvent(event);
    applyRestoredSizes();
}

// Brings the widgets in line with limits that were only recorded, such as those from configureArea
// on an area already inserted.
void VLSplitView::adjustSubviews()
{
    for (int i = 0; i < count(); ++i)
        applyLimits(widget(i));
    refresh();
}

VLSplitArea::VLSplitArea(const QString &identifier, int minimum, int maximum, bool collapsible, QWidget *parent)
    : QWidget(parent)
{
    VLSplitView::configureArea(this, identifier, minimum, maximum, collapsible);
    auto *layout = new QVBoxLayout(this);
    // Without margins the content gets the whole dimension set for the area.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void VLSplitArea::setContentView(QWidget *view)
{
    if (view == m_contentView)
        return;
    if (m_contentView) {
        // The old content leaves the layout and becomes a hidden widget without a parent, so from
        // here on the caller has to keep or delete it. A null view leaves the area empty.
        layout()->removeWidget(m_contentView);
        m_contentView->setParent(nullptr);
    }
    m_contentView = view;
    if (view)
        layout()->addWidget(view);
}
