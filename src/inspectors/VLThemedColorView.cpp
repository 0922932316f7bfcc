/*
 * Paints ten base colours with five variations under each, and turns a click or drag on a cell
 * into a reference of colour index and variation. The highlighted cell is the state the steps
 * share: hovering or pressing sets it, painting marks it, and clickedColor reads it when the
 * choice is sent on. A press starts tracking, and then either a release on the same cell chooses
 * it or a long enough move turns it into a drag. The Automatic button bypasses the highlight and
 * looks for its own taker. Cell positions are fixed numbers, so painting and hit testing both rely
 * on rectForColorAtIndex.
 */
#include "inspectors/VLThemedColorView.h"

#include "foundation/VLColor.h"
#include "foundation/VLPerceptualColor.h"
#include "inspectors/VLThemedColorwell.h"
#include "platform/VLColorPanel.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLPanelResponder.h"
#include "styles/VLDColorSet.h"

#include <QApplication>
#include <QDrag>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// Targets and responders are found by comparing these exact strings, so a change here must be
// matched by the receivers. The colon marks the message that carries a value.
const QString kGridSetThemedColor = QStringLiteral("setThemedColor:");
const QString kGridSetAutomaticThemedColor = QStringLiteral("setAutomaticThemedColor");
const QString kGridCanSetAutomaticColor = QStringLiteral("canSetAutomaticColorForSelection");

// A target's answer to "do you take this message": its own
// respondsToSelector when it has one (a themed colour well decides the
// Automatic colour so), else whether it has the method.
bool gridTargetResponds(QObject *target, const QString &selector)
{
    if (!target)
        return false;
    bool answer = false;
    // The method is looked up first because invoking a missing one makes Qt print a warning. If
    // the call itself fails, the plain method lookup below decides.
    if (target->metaObject()->indexOfMethod("respondsToSelector(QString)") >= 0
        && QMetaObject::invokeMethod(target, "respondsToSelector", Qt::DirectConnection, Q_RETURN_ARG(bool, answer),
                                     Q_ARG(QString, selector)))
        return answer;
    return VLColorWell::targetHasMethod(target, selector);
}

// Calls an invokable method without arguments that returns bool. When the call cannot be made the
// answer stays false, so a target without the method counts as a no.
bool gridAskTarget(QObject *target, const char *method)
{
    bool answer = false;
    QMetaObject::invokeMethod(target, method, Qt::DirectConnection, Q_RETURN_ARG(bool, answer));
    return answer;
}

// The active wells can include plain ones, which cannot hold a reference into the colour set; they
// are left out and the order of the rest is kept.
QList<VLThemedColorwell *> gridActiveThemedWells()
{
    QList<VLThemedColorwell *> wells;
    for (VLColorWell *well : VLColorWell::activeColorWells()) {
        if (auto *themed = qobject_cast<VLThemedColorwell *>(well))
            wells << themed;
    }
    return wells;
}

QColor gridGray(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// The title and message font: the system font at the small controls' size.
QFont gridTitleFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(11);
    return font;
}

// The colour a reference resolves to, or pure red with no colour set.
QColor gridResolvedOrRed(const VLThemedColor &color, const VLDColorSet *colorSet)
{
    // An invalid result is what counts here, so a set that cannot resolve the reference also gives
    // red.
    const QColor resolved = color.colorWithColorSet(colorSet);
    return resolved.isValid() ? resolved : QColor(255, 0, 0);
}

} // namespace

VLThemedColorView::VLThemedColorView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    // The cells sit at constant coordinates, so the view must not be stretched by a layout.
    setFixedSize(frame.size());
    // Without tracking, Qt sends moves only while a button is down, and the highlight could not
    // follow a hovering pointer.
    setMouseTracking(true);
    // A click in the grid leaves the keyboard focus with the text or canvas
    // that the chosen colour is for.
    setFocusPolicy(Qt::NoFocus);
    // A height of 131 gets the button; at 120 the pointer stays null, which painting checks for.
    if (frame.height() == requiredSizeWithAutomaticTextButton(true).height()) {
        m_automaticTextColorButton = new QPushButton(VLLocalizedString("Automatic Color"), this);
        m_automaticTextColorButton->setObjectName(QStringLiteral("automaticTextColorButton"));
        // The font has to be set before adjustSize, since the button's size and so its centred
        // position are worked out from it.
        QFont mini = font();
        mini.setPixelSize(10);
        m_automaticTextColorButton->setFont(mini);
        m_automaticTextColorButton->setFocusPolicy(Qt::NoFocus);
        m_automaticTextColorButton->adjustSize();
        const QSize size = m_automaticTextColorButton->size();
        // Centred, with 3 pixels left below. A button 90 wide and 20 high in the 160 × 131 view
        // lands at x = 35, y = 108, under the last row, which ends at 104.5.
        m_automaticTextColorButton->move((width() - size.width()) / 2, height() - 3 - size.height());
        connect(m_automaticTextColorButton, &QPushButton::clicked, this, [this] { automaticallyColorText(); });
    }
    // The mark of the current colour follows the colour panel.
    connect(VLColorPanel::sharedColorPanel(), &VLColorPanel::colorChanged, this, [this] { update(); });
}

VLThemedColorView::~VLThemedColorView() = default;

QSize VLThemedColorView::requiredSizeWithAutomaticTextButton(bool withButton)
{
    return withButton ? QSize(160, 131) : QSize(160, 120);
}

QRectF VLThemedColorView::rectForColorAtIndex(int index, int variation)
{
    // The base row spans 22.5 to 34.5. After a gap of 10 the variations follow without gaps:
    // variation 1 starts at 44.5, variation 5 at 92.5. Columns are 15 apart with 3 between cells,
    // so index 9 starts at x = 140.5. The half pixels make one-pixel outlines fall on whole
    // pixels.
    const double y = variation == 0 ? 22.5 : 12.0 * variation + 32.5;
    return {15.0 * index + 5.5, y, 12.0, 12.0};
}

std::pair<int, int> VLThemedColorView::cellAtPoint(const QPointF &point)
{
    std::pair<int, int> hit{-1, -1};
    for (int index = 0; index < 10; ++index) {
        for (int variation = 0; variation < 6; ++variation) {
            const QRectF cell = rectForColorAtIndex(index, variation);
            // Variations 1 and 2 share the edge y = 56.5; the half-open test gives it to variation
            // 2 alone. Points in the gaps between columns or under the base row match no cell.
            if (point.x() >= cell.left() && point.x() < cell.right() && point.y() >= cell.top()
                && point.y() < cell.bottom())
                hit = {index, variation};
        }
    }
    return hit;
}

QColor VLThemedColorView::bestContrastColorForColor(const QColor &color, const QColor &firstOption,
                                                    const QColor &secondOption)
{
    // Only the third output, the perceived brightness, is wanted; the other two are passed as
    // null. For a colour at 0.5 and options at 0.9 and 0.2 the distances are 0.4 and 0.3, so the
    // first option wins.
    const auto brightness = [](const QColor &value) {
        const QColor rgb = VLColor::rgbaColor(value);
        double p = 0;
        PerceptualColorValuesFromRGB(rgb.redF(), rgb.greenF(), rgb.blueF(), nullptr, nullptr, &p);
        return p;
    };
    const double p0 = brightness(color);
    return std::abs(p0 - brightness(firstOption)) > std::abs(p0 - brightness(secondOption)) ? firstOption
                                                                                            : secondOption;
}

std::optional<VLThemedColor> VLThemedColorView::themedColorOfSender(const QVariant &sender)
{
    // canConvert alone would also accept a type that merely has a conversion, so the exact type is
    // required too.
    if (sender.canConvert<VLThemedColor>() && sender.metaType() == QMetaType::fromType<VLThemedColor>())
        return sender.value<VLThemedColor>();
    // A variant without an object gives a null pointer, which the cast passes through, so such a
    // sender ends as no colour.
    if (auto *view = qobject_cast<VLThemedColorView *>(sender.value<QObject *>()))
        return view->clickedColor();
    return std::nullopt;
}

QMimeData *VLThemedColorView::mimeDataForColor(const VLThemedColor &color)
{
    // The caller owns the returned object until it hands it to a QDrag, which then takes it over.
    auto *data = new QMimeData;
    color.writeToMimeData(data, gridResolvedOrRed(color, VLThemedColor::currentColorSet().get()));
    return data;
}

QPixmap VLThemedColorView::dragImageForColor(const VLThemedColor &color)
{
    QPixmap image(12, 12);
    image.fill(gridResolvedOrRed(color, VLThemedColor::currentColorSet().get()));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    // A one-pixel outline reaches one pixel beyond the rectangle's size, so 11 × 11 fills the 12 ×
    // 12 image to its edge.
    painter.drawRect(QRect(0, 0, 11, 11));
    return image;
}

void VLThemedColorView::setThemedColorSet(const std::shared_ptr<VLDColorSet> &colorSet)
{
    // Compares the pointers, not the colours: a set changed in place needs its own update().
    if (m_themedColorSet == colorSet)
        return;
    m_themedColorSet = colorSet;
    update();
}

VLThemedColor VLThemedColorView::clickedColor() const
{
    // Note the order, variation before index, the reverse of the cell pairs. The result means
    // something only while a cell is highlighted; otherwise both numbers are -1.
    return VLThemedColor::themedColorWithVariation(m_highlightedVariation, m_highlightedColor);
}

void VLThemedColorView::chooseClickedColor()
{
    // The target is a guarded pointer, so once it is destroyed this test fails and the choice
    // moves on to the next taker.
    if (m_target && !m_action.isEmpty()) {
        VLColorWell::sendActionTo(m_target, m_action, QVariant::fromValue<QObject *>(this));
        return;
    }
    // Any active well ends the search here, even if none of them is themed.
    if (!VLColorWell::activeColorWells().isEmpty()) {
        for (VLThemedColorwell *well : gridActiveThemedWells())
            well->themeColorClickedInColorPanel(this);
        return;
    }
    const VLThemedColor color = clickedColor();
    if (VLPanelResponder *responder = VLPanelResponder::responderForSelector(kGridSetThemedColor)) {
        // Finding a responder is not enough: it may still refuse the value, and then the colour
        // panel gets it.
        if (responder->takeThemedValue(kGridSetThemedColor, QVariant::fromValue(color)))
            return;
    }
    // The panel takes a plain colour, so the reference is resolved against the current set at this
    // moment.
    VLColorPanel::sharedColorPanel()->chooseColor(gridResolvedOrRed(color, VLThemedColor::currentColorSet().get()));
}

void VLThemedColorView::automaticallyColorText()
{
    // A view with a target and an action asks nobody else, whether or not the target takes the
    // colour.
    if (m_target && !m_action.isEmpty()) {
        if (gridTargetResponds(m_target, kGridSetAutomaticThemedColor))
            QMetaObject::invokeMethod(m_target, "setAutomaticThemedColor", Qt::DirectConnection);
        else if (gridTargetResponds(m_target, kGridCanSetAutomaticColor)
                 && gridAskTarget(m_target, "canSetAutomaticColorForSelection"))
            VLColorWell::sendActionTo(m_target, m_action, QVariant::fromValue(VLThemedColor::automaticColor()));
        return;
    }
    // Responders come before the wells here, while chooseClickedColor asks the wells first.
    if (VLPanelResponder *responder = VLPanelResponder::responderForSelector(kGridSetAutomaticThemedColor)) {
        if (responder->takeThemedValue(kGridSetAutomaticThemedColor, {}))
            return;
    }
    for (VLThemedColorwell *well : gridActiveThemedWells()) {
        if (well->respondsToSelector(kGridSetAutomaticThemedColor))
            well->setAutomaticThemedColor();
    }
}

bool VLThemedColorView::canColorTextAutomatically() const
{
    // Asks the target the same two questions in the same order as automaticallyColorText, so keep
    // the two in step.
    if (m_target && !m_action.isEmpty()) {
        if (gridTargetResponds(m_target, kGridSetAutomaticThemedColor))
            return true;
        return gridTargetResponds(m_target, kGridCanSetAutomaticColor)
               && gridAskTarget(m_target, "canSetAutomaticColorForSelection");
    }
    return VLPanelResponder::responderForSelector(kGridSetAutomaticThemedColor) != nullptr;
}

std::optional<VLThemedColor> VLThemedColorView::currentColor() const
{
    // A target with this property settles the matter: if its value is not a themed colour nothing
    // is marked, and the wells are not consulted.
    if (m_target && m_target->metaObject()->indexOfProperty("themedColor") >= 0) {
        const QVariant value = m_target->property("themedColor");
        if (value.canConvert<VLThemedColor>() && value.metaType() == QMetaType::fromType<VLThemedColor>())
            return value.value<VLThemedColor>();
        return std::nullopt;
    }
    const QList<VLColorWell *> wells = VLColorWell::activeColorWells();
    // Just the first active well counts; if that is a plain one, no cell is marked.
    if (auto *well = wells.isEmpty() ? nullptr : qobject_cast<VLThemedColorwell *>(wells.first()))
        return well->themedColor();
    return std::nullopt;
}

QColor VLThemedColorView::cellColor(int index, int variation) const
{
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(variation, index);
    if (m_readOnly)
        return gridResolvedOrRed(reference, m_themedColorSet.get());
    return gridResolvedOrRed(reference, VLThemedColor::currentColorSet().get());
}

void VLThemedColorView::paintEvent(QPaintEvent *)
{
    // The button's state is refreshed on painting, so whoever changes the target or action calls
    // update() to have it looked at again. Setting an unchanged state does nothing, so this does
    // not cause endless repaints.
    if (m_automaticTextColorButton)
        m_automaticTextColorButton->setEnabled(canColorTextAutomatically());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(gridTitleFont(font()));
    painter.setPen(Qt::black);
    const QString title = m_readOnly ? VLLocalizedString("Color Set Preview") : VLLocalizedString("Theme Colors");
    const int lineHeight = painter.fontMetrics().height();
    painter.drawText(QRect(0, 5, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, title);
    if (!m_themedColorSet) {
        painter.drawText(QRect(0, height() / 2, width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                         VLLocalizedString("No Selected Color Set"));
        return;
    }

    const QColor outline = gridGray(0.35);
    const QColor amber = QColor::fromHsvF(46.0f / 360.0f, 0.74f, 0.96f);
    const QColor alternateSelected = palette().color(QPalette::Active, QPalette::Highlight);
    painter.setBrush(Qt::NoBrush);
    for (int index = 0; index < 10; ++index) {
        for (int variation = 0; variation < 6; ++variation) {
            const QRectF cell = rectForColorAtIndex(index, variation);
            const QColor color = cellColor(index, variation);
            painter.fillRect(cell, color);
            // Base cells get an outline each; the variations share one per column, drawn further
            // down.
            if (variation == 0) {
                painter.setPen(QPen(outline, 1));
                painter.drawRect(cell);
            }
            if (!m_readOnly && index == m_highlightedColor && variation == m_highlightedVariation) {
                painter.setPen(QPen(bestContrastColorForColor(color, amber, alternateSelected), 1));
                // Inset by one pixel, so the highlight lies inside the cell and the outlines stay
                // visible around it.
                painter.drawRect(cell.adjusted(1, 1, -1, -1));
            }
        }
        painter.setPen(QPen(outline, 1));
        // Joins variations 1 to 5 into one box 12 wide and 60 high. It is drawn after the column's
        // fills, which would otherwise cover part of the line.
        painter.drawRect(rectForColorAtIndex(index, 1).united(rectForColorAtIndex(index, 5)));
    }

    if (m_readOnly)
        return;
    const std::optional<VLThemedColor> current = currentColor();
    // The automatic colour and colours without an index or variation have no cell to mark.
    if (!current || current->isAutomatic() || !current->themeIndex() || !current->variation())
        return;
    const int index = *current->themeIndex(), variation = *current->variation();
    // Keeps the mark on the grid: an index of 10 would be drawn at x = 155.5, beside the last
    // column.
    if (index < 0 || index > 9 || variation < 0 || variation > 5)
        return;
    const QRectF cell = rectForColorAtIndex(index, variation);
    // A white ring on the cell's edge and a dark one a pixel outside it, so that one of them
    // stands out against light and dark colours alike.
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(cell);
    painter.setPen(QPen(outline, 1));
    painter.drawRect(cell.adjusted(-1, -1, 1, 1));
}

void VLThemedColorView::setHighlight(std::pair<int, int> cell)
{
    // Moves arrive continuously while the pointer is in a cell; stopping here avoids a repaint for
    // each.
    if (cell.first == m_highlightedColor && cell.second == m_highlightedVariation)
        return;
    m_highlightedColor = cell.first;
    m_highlightedVariation = cell.second;
    update();
}

void VLThemedColorView::mousePressEvent(QMouseEvent *event)
{
    if (m_readOnly || event->button() != Qt::LeftButton)
        return;
    // A press beside the cells clears the highlight to -1, -1 and starts no tracking, so its
    // release is ignored.
    setHighlight(cellAtPoint(event->position()));
    if (m_highlightedColor < 0)
        return;
    m_tracking = true;
    m_pressPoint = event->position().toPoint();
}

void VLThemedColorView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_readOnly)
        return;
    if (!m_tracking) {
        setHighlight(cellAtPoint(event->position()));
        return;
    }
    // While a press is tracked only a drag counts, and only a view that
    // sends nowhere lends its colours to a drag.
    if (m_target || !m_action.isEmpty())
        return;
    // The distance is the sum of both directions: with a limit of 10, moving 6 across and 4 down
    // starts the drag.
    if ((event->position().toPoint() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs its own event loop, so that a release cannot also choose the
    // cell. The colour is copied for the same reason: the highlight may change meanwhile.
    m_tracking = false;
    const VLThemedColor color = clickedColor();
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeDataForColor(color));
    drag->setPixmap(dragImageForColor(color));
    // The image's lower left corner 8 points left of and 8 below the press.
    drag->setHotSpot(QPoint(8, 4));
    drag->exec(Qt::CopyAction);
    update();
}

void VLThemedColorView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    const std::pair<int, int> released = cellAtPoint(event->position());
    // The highlight is frozen during tracking, so this compares the release with the pressed cell.
    // Sliding off before letting go cancels the choice.
    const bool chosen = released.first == m_highlightedColor && released.second == m_highlightedVariation;
    update();
    // Comes last because the receiver may close the pop-up that holds this view, as a themed
    // colour well does.
    if (chosen)
        chooseClickedColor();
}
