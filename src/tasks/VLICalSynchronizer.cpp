#include "tasks/VLICalSynchronizer.h"

#include "model/VLDDocument.h"
#include "platform/VLLogger.h"

VL_LOGGER(VLICalSynchronizer)

VLICalSynchronizer::VLICalSynchronizer(VLDDocument *document)
    : m_document(document)
{
}

std::shared_ptr<VLICalSynchronizer> VLICalSynchronizer::initWithDocument(VLDDocument *document)
{
    return std::make_shared<VLICalSynchronizer>(document);
}

void VLICalSynchronizer::initializeFromICal()
{
}

void VLICalSynchronizer::synchronizeWithICal()
{
    if (!m_reported && m_document) {
        m_reported = true;
        VLLogInfo(QStringLiteral("Calendar synchronisation is not available; nothing was synchronised"));
    }
}
