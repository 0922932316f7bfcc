#pragma once

class QKeyEvent;
class QObject;

// The keys a running presentation may take before the canvas acts on them:
// a presentation controller that offers them derives from this beside
// VLPresentationControlling (the canvas finds it with a dynamic cast).
class VLSPresentationKeys
{
public:
    virtual ~VLSPresentationKeys() = default;
    // Whether the presentation used the key; `sender` is the canvas.
    virtual bool processKeyEvent(QKeyEvent *event, QObject *sender) = 0;
};
