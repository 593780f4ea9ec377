// The worker's mapping from an object-form server status ("error"."code" of a reply) to the
// shared error codes. Stateless free function: nothing is owned and nothing outlives a call.
// Any thread may call it; no lock is needed.
#pragma once

#include <cstdint>

namespace worker_codes {

// 0 only for the server's "ok" status (SPROTO_ERR_OK, 1); every other status gives a negative
// shared error code: a few statuses their own code, the rest by class (bits 12 to 15). A
// status that says nothing the worker can act on (the generic error, the system, conflict and
// internal classes, classes 0xB to 0xF) gives ERR_SERVER, so the event is tried again and never
// finished as if it had succeeded.
[[nodiscard]] int ProtoResp2ErrorCode(uint32_t code);

} // namespace worker_codes
