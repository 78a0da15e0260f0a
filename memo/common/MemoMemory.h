#pragma once

// The memory a huge text takes and gives back. A paste or a file that cannot fit is stopped while
// the rest of the program still has room to run (the X connection, painting, message boxes), and
// what a text let go leaves in the heap goes back to the system, where the allocator would keep
// it for reuse and the program would go on holding hundreds of megabytes it no longer uses.

#include <cstddef>

namespace MemoMemory {

// Whether this many bytes could be had now, as one block.
bool roomFor(std::size_t bytes);

// Room for a piece of text of this many bytes on its way into the storage (at most two bytes a
// byte), with a margin for everything else the program does meanwhile.
bool roomForPiece(std::size_t bytes);

// Gives the heap's free memory back to the system, when there is much of it.
void giveBackFreedMemory();

} // namespace MemoMemory
