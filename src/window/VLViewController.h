#pragma once

#include "platform/VLObject.h"

class QWidget;
class VLMainWindowController;
class VLPersistentDocument;

// The common base of the controllers of a document window's parts: it
// finds the window controller and the document its view currently serves.
class VLViewController : public VLObject
{
    Q_OBJECT

public:
    using VLObject::VLObject;

    // The controller's view if it was made; none before.
    virtual QWidget *loadedView() const = 0;
    // The controller of the document window that holds the view now; none
    // while the view is in no document window.
    VLMainWindowController *mainWindowController() const;
    // That window controller's document.
    VLPersistentDocument *document() const;
};
