#pragma once
// Gives memory that the program freed back to the system. The C library keeps freed heap memory
// for reuse, so a process that once held many large documents would otherwise keep its peak for
// as long as it runs.
namespace norvik::rt {

// Trims the heap once the event loop runs again, when whatever is being closed now has been
// destroyed with all of its members; calls during one pass of the event loop share one trim.
// Without an event loop (no application object) it trims at once.
void trimHeapSoon();

}  // namespace norvik::rt
