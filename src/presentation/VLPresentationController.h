#pragma once

#include "document/VLDocumentServices.h"

// The presentation controller of one document window.  So far it only
// answers the state others ask about (no presentation runs yet) and lets go
// of the document when it closes.
class VLPresentationController : public VLPresentationControlling
{
public:
    bool isRunningPresentation() const override { return m_isRunningPresentation; }
    int presentationMode() const override { return m_presentationMode; }
    bool presentInFullScreen() const override { return m_presentInFullScreen; }
    void prepareForDocumentClosing() override;

private:
    bool m_isRunningPresentation = false;
    int m_presentationMode = 2; // Edit Mode
    bool m_presentInFullScreen = false;
};
