#pragma once

class QObject;
class VLObject;

// Tells the observation registries that a VLObject is going away, without a
// connection to QObject::destroyed for each of the many model objects that
// observe (a connection costs the observer a few hundred bytes and a
// registration much time).  ~VLObject reports each watched object once,
// first thing, while its VLObject part is still whole; the registries then
// drop what the object left registered, as they do for destroyed().
namespace VLObjectLifetime {

using Handler = void (*)(const QObject *object);

// Adds a handler for every watched object's end; each registry adds one,
// once, and handlers stay for the life of the process (at most eight).
void addHandler(Handler handler);
// Reports the object when it is destroyed; watching twice reports once.
void watch(const VLObject *object);
// No report after all (the address is only looked up, never used).
void unwatch(const QObject *object);

} // namespace VLObjectLifetime
