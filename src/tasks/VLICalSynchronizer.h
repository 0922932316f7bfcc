#pragma once

#include "document/VLDocumentServices.h"

#include <QPointer>

class VLDDocument;

// The calendar synchroniser of one document.  Synchronising with a calendar
// store is not built yet: it loads and synchronises nothing, and says so once
// when a document asks for automatic synchronisation.
class VLICalSynchronizer : public VLCalendarSynchronizing
{
public:
    explicit VLICalSynchronizer(VLDDocument *document);
    static std::shared_ptr<VLICalSynchronizer> initWithDocument(VLDDocument *document);

    void initializeFromICal() override;
    void synchronizeWithICal() override;

private:
    QPointer<VLDDocument> m_document;
    bool m_reported = false;
};
