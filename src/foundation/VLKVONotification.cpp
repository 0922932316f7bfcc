/*
 * Connects and disconnects subscriptions between the two places that know them, the observed
 * target and the default centre. Subscribing enters the centre first and the target second.
 * Removal asks the centre for the matches and then tells only the target, which leads back to the
 * centre's own removal. The listing reads its subscriptions from the centre alone.
 */
#include "foundation/VLKVONotification.h"

#include "platform/VLLogger.h"

VL_LOGGER(VLKVONotification)

std::shared_ptr<VLKVObservation> VLKVONotification::subscribe(const std::shared_ptr<VLKVObservation> &observation)
{
    VLObject *target = observation->target();
    // A refused subscription reaches neither the centre nor the target, and the caller gets null.
    if (!observation->observer() || observation->keyPath().isEmpty()) {
        VLLogWarn(QStringLiteral("%1: ignored a subscription without observer or key path (%2)")
                      .arg(target->description(), observation->keyPath()));
        return nullptr;
    }
    // Known to the centre before the target can call it, so that a handler run
    // by an initial notice can already remove it.
    VLKVONotificationCenter::defaultCenter()->registerObservation(observation, target);
    target->addObserver(observation, observation->keyPath(), observation->options(), nullptr);
    return observation;
}

void VLKVONotification::removeObservations(VLObject *target, const QObject *observer, const QString &keyPath,
                                           const VLKVOHandler *selector)
{
    // The returned list holds shared pointers of its own, so it stays valid and keeps each
    // observation alive while the loop makes the centre drop its entries.
    const auto matching =
        VLKVONotificationCenter::defaultCenter()->observationsForObject(target, observer, keyPath, selector);
    // Each removal also leaves the centre (VLKVObservation::observationRemoved).
    for (const auto &observation : matching)
        target->removeObserver(observation.get(), observation->keyPath());
}

QStringList VLKVONotification::allVLKVOObservations(const VLObject *target)
{
    QStringList lines;
    // A copy taken under the centre's lock, so the lines are built without holding it and follow
    // registration order.
    const auto observations = VLKVONotificationCenter::defaultCenter()->allObservationsForObject(target);
    for (const auto &observation : observations) {
        QString line = QStringLiteral("Observer: %1 %2: Observing: %3 %4 %5 Selector: %6")
                           .arg(QString::fromLatin1(observation->observerClassName()),
                                VLObject::pointerString(observation->observer()), target->className(),
                                target->pointerString(), observation->keyPath(), observation->selectorName());
        if (observation->hasBlock())
            line += QLatin1Char(' ') + observation->blockDescription();
        lines << line;
    }
    return lines;
}
