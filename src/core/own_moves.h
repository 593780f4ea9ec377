// OwnMoves: the items this process moves away from their place below a session folder (to a
// conflict name, into the recycle folder), so that the change detector, which reads the kernel's
// records of them some time later, never takes their going for the person's removal.
// One process-wide list in memory: the records come to this process's own detector, and a kill
// before they are read leaves nothing noted. Entries are few and short-lived (taken when the
// record is read); ones whose record never came are dropped by age and count.
// Thread-safe: every call is under one leaf mutex.
#pragma once

#include <string>

namespace ownmoves {

// Before the daemon moves root/path (a session path) away.
void Expect(const std::string& root, const std::string& path);
// The move failed: nothing of it will be reported.
void Withdraw(const std::string& root, const std::string& path);
// Whether a move of root/path is expected (the entry stays).
bool Expected(const std::string& root, const std::string& path);
// Whether a move of root/path was expected; the entry goes (its record was read).
bool Take(const std::string& root, const std::string& path);

} // namespace ownmoves
