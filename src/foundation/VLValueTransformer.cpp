/*
 * Keeps one table of named transformers for the whole process, with lookups and changes guarded by
 * the same mutex, and supplies the default refusal of reverse transformation.
 */
#include "foundation/VLValueTransformer.h"

#include "foundation/VLIsNotEmptyValueTransformer.h"
#include "platform/VLException.h"

#include <QHash>
#include <mutex>

namespace {

struct Registry
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<VLValueTransformer>> byName;

    Registry()
    {
        byName.insert(QStringLiteral("VLIsNotEmptyValueTransformer"), std::make_shared<VLIsNotEmptyValueTransformer>());
    }
};

Registry &registry()
{
    // Built on the first call, so it is ready even for callers that run during static
    // initialization.
    static Registry r;
    return r;
}

} // namespace

QVariant VLValueTransformer::reverseTransformedValue(const QVariant &) const
{
    VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                       QStringLiteral("This value transformer does not allow reverse transformation"));
}

std::shared_ptr<VLValueTransformer> VLValueTransformer::valueTransformerForName(const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // An unknown name gives null. The returned pointer shares ownership, so the transformer
    // outlives its removal from the table.
    return r.byName.value(name);
}

void VLValueTransformer::setValueTransformer(std::shared_ptr<VLValueTransformer> transformer, const QString &name)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    if (transformer)
        r.byName.insert(name, std::move(transformer));
    else
        r.byName.remove(name);
}
