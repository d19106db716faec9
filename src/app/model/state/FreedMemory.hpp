#pragma once

namespace velto::app {

// Hands the pages of freed memory back to the system. A list of thousands of documents
// is replaced at every load, and the desktop search's items are rewritten: without this
// the process would stay that much larger until the allocator's own timers give the pages
// back. Walks every arena: call it off the UI thread.
void releaseFreedMemory();

}  // namespace velto::app
