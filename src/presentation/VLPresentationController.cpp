#include "presentation/VLPresentationController.h"

void VLPresentationController::prepareForDocumentClosing()
{
    m_isRunningPresentation = false;
    m_presentInFullScreen = false;
}
