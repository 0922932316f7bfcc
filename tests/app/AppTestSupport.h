#pragma once

#include <QStringList>

// What the launch in the test program's main opened (display names, in
// order); the tests change the open documents afterwards.
extern QStringList g_documentsOpenedAtLaunch;
