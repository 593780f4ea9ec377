// installFolder: a folder of the installation tree, beside the program's own bin/ folder
// ("<program folder>/../<name>"), for windows built without folders handed in.
// Free function; reads the application object's program path.
// Thread-safe once the application object exists.
#pragma once

#include <QString>

QString installFolder(const char* name);
