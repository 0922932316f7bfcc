#pragma once

#include <memory>

class QPainterPath;

// What clicks on the canvas drive while a presentation runs: a presentation
// controller that offers them derives from this beside
// VLPresentationControlling (the canvas finds it with a dynamic cast).
class VLSPresentationClicks
{
public:
    virtual ~VLSPresentationClicks() = default;
    // Hides the topic notes or the coloured screen covering the slide;
    // false when neither was showing.
    virtual bool hideColoredScreen() = 0;
    virtual void nextSlide() = 0;
    // A freehand stroke (window coordinates) joins the presentation's
    // overlay; the canvas keeps adding to it while the button is held and
    // calls drawnBezierPathUpdated after each addition.
    virtual void addDrawnBezierPath(const std::shared_ptr<QPainterPath> &path) = 0;
    virtual void drawnBezierPathUpdated() = 0;
};
