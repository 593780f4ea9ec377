// The program's DeskManager: the client manager, made with the places the start-up prepared
// (the install tree, the home and data folders, the per-user folder, the CA bundle).
// GUI thread only.
#pragma once

#include "desk/main/desk_manager.h"

// Makes the ClientManager for context; it is destroyed with the returned object, after its
// shutdown (terminate or postTerminate) has stopped every member.
std::unique_ptr<DeskManager> makeClientManagerDesk(const DeskContext& context);
