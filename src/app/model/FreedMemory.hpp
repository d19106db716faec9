#pragma once

namespace velto::app {

// Hands the pages of freed memory back to the system. glibc keeps freed pages in each
// thread's arena: after a list of thousands of documents was replaced, or the desktop
// search's items rewritten, the process would otherwise stay that much larger. Walks every
// arena: call it off the UI thread.
void releaseFreedMemory();

}  // namespace velto::app
