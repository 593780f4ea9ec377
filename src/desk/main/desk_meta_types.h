// The record types that travel in queued signals between the tray application's threads,
// registered with the toolkit's meta-type system under the names their signals spell.
// Free function; idempotent.
// Call on the GUI thread before any connection is made (the client manager's constructor does).
#pragma once

#include <QStringList>

void registerDeskMetaTypes();
// The names registerDeskMetaTypes registers, in its order.
QStringList deskMetaTypeNames();
