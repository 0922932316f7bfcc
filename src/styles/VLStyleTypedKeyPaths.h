#pragma once

#include <QString>

// Where the typed style keys of a style record ("childrenConnectionType",
// "boundaryMargin") keep their own values.  A record announces a change of
// such a value on the sub-record that holds it, so whoever watches a typed
// key watches this key path on the record ("childrenConnectionStyle.
// connectionType").  Keys resolved from several places have none.
namespace VLStyleTypedKeyPaths {

// The style key path of the typed key; empty when the key has none.
QString observedKeyPathForTypedKey(const QString &key);

} // namespace VLStyleTypedKeyPaths
