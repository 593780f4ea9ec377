// PObject as a value of the toolkit's meta-type system, so that queued signals can carry it
// between threads. Include this header wherever a signal or slot takes a PObject.
// A declaration only; the client manager registers the type before it connects anything.
#pragma once

#include "wire/pobject.h"

#include <QMetaType>

Q_DECLARE_METATYPE(PObject)
