#pragma once

#include "document/VLDocumentServices.h"

#include <QPointer>
#include <QSet>
#include <QString>

class VLDDocument;

// The calendar synchroniser of one document.  Synchronising with a calendar
// store is not built yet: it loads and synchronises nothing, and says so once
// when a document asks for automatic synchronisation.  It keeps the
// identifiers of the calendar items whose topics were deleted, which a
// synchronisation would remove.  Main thread only.
class VLICalSynchronizer : public VLCalendarSynchronizing
{
public:
    explicit VLICalSynchronizer(VLDDocument *document);
    static std::shared_ptr<VLICalSynchronizer> initWithDocument(VLDDocument *document);

    void initializeFromICal() override;
    void synchronizeWithICal() override;

    void registerDeletedTaskId(const QString &identifier) override;
    void registerDeletedEventId(const QString &identifier) override;
    void deRegisterDeletedTaskId(const QString &identifier) override;
    void deRegisterDeletedEventId(const QString &identifier) override;
    const QSet<QString> &deletedTaskIds() const { return m_deletedTaskIds; }
    const QSet<QString> &deletedEventIds() const { return m_deletedEventIds; }

private:
    QPointer<VLDDocument> m_document;
    bool m_reported = false;
    QSet<QString> m_deletedTaskIds;
    QSet<QString> m_deletedEventIds;
};
