#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;
class QPen;
class QWidget;
class VLMTopicNodeViewModel;
class VLVImageModel;
class VLVPartsPlaceholder;
class VLVRichTextModel;

// Draws everything inside the shape of one topic: shadow, fill, texture,
// glassy highlight, focus glow, the parts of the main content rectangle
// (text, images, checkbox, priority and completion badges, outline number,
// adornments, separator), the outline with its dash pattern and the handles of
// a selected topic.
//
// The renderer keeps no state: everything is read from the request and the
// view model at drawing time.  It draws with whatever painter it is given, on
// any thread (the off-screen image operations draw maps on worker threads,
// each with its own document); it touches no widget, and makes fonts, images
// and paths locally.
//
// Coordinates: a point p of the topic's path space (origin at the top-left of
// the main content rectangle) is drawn at s·p − s·o, s being the zoom
// (`scaleFactor`) and o the `offset`.
class VLTopicRenderer
{
public:
    // What the renderer asks of the topic's visual controller.  A visual that
    // wants selection, editing or callout drawing implements it; the request
    // may carry none, and then the topic is drawn as not edited, with its own
    // shape path and the whole topic as selected content.
    class Visual
    {
    public:
        virtual ~Visual() = default;
        // The in-place editor while the topic's text is edited: the text
        // part then draws nothing.
        virtual QWidget *editingView() const { return nullptr; }
        // 0 the topic, 1 left image, 2 right image, 3 top image, 4 bottom
        // image, 5 the text.
        virtual int selectedContent() const { return 0; }
        virtual bool adornmentCursorShowing() const { return false; }
        // Path coordinates times the scale (layer units from the path origin).
        virtual QRectF adornmentCursorRect() const { return QRectF(); }
        // The outline of a callout (node type 1), unscaled path coordinates;
        // none for other topics.
        virtual std::optional<QPainterPath> calloutBezierPath() const { return std::nullopt; }
        // The topic is being dragged: no focus glow and no handles.
        virtual bool dragSource() const { return false; }
    };

    // One topic to draw.
    struct Request
    {
        VLMTopicNodeViewModel *viewModel = nullptr;
        // Position, in unscaled path coordinates, of the painter's origin.
        QPointF offset;
        // The canvas zoom.
        double scaleFactor = 1.0;
        // The canvas's drawing mode (0 interactive canvas, 1 map image,
        // 2 map print, 4 slide thumbnail, 5 slide print, 6 slide export).
        int drawingMode = 0;
        // Drawing the reflection: no shadow, glow, glassy overlay or handles.
        bool forReflection = false;
        // The print settings' "hideTopicText" (read in drawing modes 2 and 5).
        bool hideTopicText = false;
        // A presentation runs in a mode other than editing: no handles, and
        // the focus glow is red.
        bool presentationLocked = false;
        // The canvas holds uncommitted input-method text: red focus glow.
        bool canvasHasMarkedText = false;
        // May be null.
        const Visual *visual = nullptr;
    };

    static VLTopicRenderer *sharedRenderer();

    // Draws the whole topic.  The caller has saved the painter and applied
    // the topic's opacity; the painter comes back in the state it was given.
    void drawVisible(QPainter *painter, const Request &request) const;
    void drawTextPart(QPainter *painter, const Request &request, VLVRichTextModel *part) const;

    // The letter-coded dash patterns shared by topic outlines, connectors and
    // link lines: lengths in units of the line width (1 below a width of
    // 0.5), dash first.  Letters outside "b" to "y" give none (solid).
    static std::optional<QList<float>> patternForLetter(char letter, double lineWidth);
    // Sets the pen's dash to the letter's pattern, phase 0; a letter without
    // one leaves the pen alone.  The pattern is scaled to the pen's width the
    // way QPen counts dashes.
    static void applyPatternForLetter(char letter, double lineWidth, QPen &pen);
    static void applyPatternForLetter(char letter, double lineWidth, QPainter *context);

    static void drawGlassyOverlay(QPainter *painter, const Request &request, const QPainterPath &scaledPath);
    static void drawFocusIndicator(QPainter *painter, const Request &request, const QPainterPath &scaledPath);
    static void drawResizeHandles(QPainter *painter, const Request &request);

    static void drawCheckboxPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part);
    static void drawPriorityPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part);
    static void drawPercentageCompletePart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part);
    static void drawAdornmentsPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part);
    static void drawImagePart(QPainter *painter, const Request &request, VLVImageModel *part);
    static void drawOutlineNumberPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part);
    static void drawSeparatorPart(QPainter *painter, const Request &request, VLVPartsPlaceholder *part);

    // One image edge handle each; the painter's pen and brush are set to the
    // handle's colours and left so.
    static void drawHorizontalImageHandlePath(QPainter *painter, const QPointF &from, const QPointF &to);
    static void drawVerticalImageHandlePath(QPainter *painter, const QPointF &from, const QPointF &to);

    // The badge font: "Arial", or a metric-compatible installed face.
    static QString badgeFontFamily();

private:
    VLTopicRenderer() = default;
};
