// CloseLater: closes descriptors on a helper thread of the process. Dropping the last reference
// to a large file that is no longer linked frees its cached pages and its blocks in the thread
// that drops it (a tenth of a second for a few hundred MiB); a caller on a path the user waits
// for keeps a reference across the unlink or the replacing rename and hands it here.
// Thread-safe. Descriptors are closed in the order given, soon after; what is still queued when
// the process ends is closed as the helper stops.
#pragma once

// Takes fd (negative: nothing) and closes it on the helper, or at once when no helper can run.
void CloseLater(int fd);
// Returns once every descriptor handed over before the call is closed (for tests).
void CloseLaterDrain();
