#pragma once

// The live-link pasteboard: how one program hands another the data of
// something it made, so that the other can embed it and later send it back
// for editing.  The data travels under its own type as a property list that
// names the server (the program that edits it) and carries that program's
// own bytes.

#include <QByteArray>
#include <QString>

#include <optional>

// The pasteboard type of live-link data.
extern const QString VLRoundtripPasteboardType; // "application/x-vellumar-roundtrip"

namespace VLRoundtripPasteboard {

// Keys of the property list.
inline constexpr char ServerAppNameKey[] = "serverAppName";
inline constexpr char ApplicationDataKey[] = "applicationData";

// The property list (XML) that wraps the application's data for the server.
QByteArray propertyListWithApplicationData(const QByteArray &applicationData, const QString &serverName);
// The application's data inside such a property list; nullopt, with the
// reason in *error, for anything else.  `serverName` gets the server's name.
std::optional<QByteArray> applicationDataFromPropertyList(const QByteArray &propertyList, QString *serverName = nullptr,
                                                          QString *error = nullptr);

} // namespace VLRoundtripPasteboard
