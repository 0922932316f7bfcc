/*
 * Records the identifiers of deleted tasks and events in two separate sets and answers a
 * synchronisation request with at most one log line. Registering adds an identifier to its set,
 * deregistering takes it out again.
 */
#include "tasks/VLICalSynchronizer.h"

#include "model/VLDDocument.h"
#include "platform/VLLogger.h"

VL_LOGGER(VLICalSynchronizer)

VLICalSynchronizer::VLICalSynchronizer(VLDDocument *document) : m_document(document) {}

std::shared_ptr<VLICalSynchronizer> VLICalSynchronizer::initWithDocument(VLDDocument *document)
{
    return std::make_shared<VLICalSynchronizer>(document);
}

void VLICalSynchronizer::initializeFromICal() {}

void VLICalSynchronizer::synchronizeWithICal()
{
    // The flag belongs to this object, so a repeated request stays silent. Once the document is
    // gone the guarded pointer is null and nothing is logged.
    if (!m_reported && m_document) {
        m_reported = true;
        VLLogInfo(QStringLiteral("Calendar synchronisation is not available; nothing was synchronised"));
    }
}

void VLICalSynchronizer::registerDeletedTaskId(const QString &identifier)
{
    // Empty identifiers are kept out; a repeated one is stored once, since a set holds no
    // duplicates.
    if (!identifier.isEmpty())
        m_deletedTaskIds.insert(identifier);
}

void VLICalSynchronizer::registerDeletedEventId(const QString &identifier)
{
    if (!identifier.isEmpty())
        m_deletedEventIds.insert(identifier);
}

void VLICalSynchronizer::deRegisterDeletedTaskId(const QString &identifier)
{
    // Removing an identifier that was not registered changes nothing.
    if (!identifier.isEmpty())
        m_deletedTaskIds.remove(identifier);
}

void VLICalSynchronizer::deRegisterDeletedEventId(const QString &identifier)
{
    if (!identifier.isEmpty())
        m_deletedEventIds.remove(identifier);
}
