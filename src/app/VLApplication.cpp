#include "app/VLApplication.h"

#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "output/VLThumbnailManager.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "tasks/VLICalSynchronizer.h"
#include "window/VLMainWindowController.h"

#include <QCoreApplication>
#include <QFileInfo>

VL_LOGGER(VLApplication)

namespace {
bool terminating = false;
}

void VLApplication::installDocumentServices()
{
    VLDocumentServices services;
    services.makeMainWindowController = [](VLPersistentDocument *document) {
        return VLMainWindowController::initWithWindowNibName(QStringLiteral("VLDocument"), document);
    };
    services.makeICalSynchronizer = [](VLDDocument *root) { return VLICalSynchronizer::initWithDocument(root); };
    services.makeThumbnailManager = [](VLDDocument *root) { return VLThumbnailManager::initWithDocument(root); };
    services.updateInspectors = [] {};
    services.immediatelyUpdateInspectors = [] { immediatelyUpdateInspectors(); };
    services.applicationIsTerminating = [] { return isTerminating(); };
    VLDocumentServices::setShared(std::move(services));
}

void VLApplication::immediatelyUpdateInspectors()
{
    // The inspectors come with their own subsystem.
}

bool VLApplication::isTerminating()
{
    return terminating;
}

void VLApplication::setTerminating(bool value)
{
    terminating = value;
}

int VLApplication::openFiles(VLDocumentController &controller, const QStringList &paths)
{
    int opened = 0;
    for (const QString &path : paths) {
        VLError error;
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (controller.openDocumentWithContentsOfURL(absolute, &error)) {
            ++opened;
            continue;
        }
        if (error.isNull())
            continue; // shown already
        VLLogError(QStringLiteral("Could not open %1: %2").arg(absolute, error.localizedDescription()));
        VLAlert alert = VLAlert::alertWithError(error);
        VLAlertPresenter::sharedPresenter()->runModal(alert);
    }
    return opened;
}
