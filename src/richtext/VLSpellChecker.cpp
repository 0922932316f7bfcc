/*
 * Hands out document tags from a rising counter and keeps those still open in a locked set, which
 * answers whether a tag is open.
 */
#include "richtext/VLSpellChecker.h"

#include "platform/VLSpellCheckerService.h"

#include <QMutex>
#include <QSet>

#include <atomic>

namespace {

std::atomic<qint64> nextTag{1};
QMutex openTagsLock;
QSet<qint64> openTags;

} // namespace

namespace VLSpellChecker {

qint64 uniqueSpellDocumentTag()
{
    const qint64 tag = nextTag.fetch_add(1);
    QMutexLocker locker(&openTagsLock);
    openTags.insert(tag);
    return tag;
}

void closeSpellDocumentWithTag(qint64 tag)
{
    {
        QMutexLocker locker(&openTagsLock);
        openTags.remove(tag);
    }
    // Called after the lock is released, so the set stays free while the checker works.
    VLSpellCheckerService::sharedSpellChecker().closeSpellDocumentWithTag(tag);
}

bool isOpenSpellDocumentTag(qint64 tag)
{
    QMutexLocker locker(&openTagsLock);
    return openTags.contains(tag);
}

} // namespace VLSpellChecker
