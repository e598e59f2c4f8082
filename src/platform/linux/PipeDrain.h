#pragma once

namespace tavlora {

// Takes the read end of a pipe whose reader is done with it while others may
// still write: what a program started in the background writes to the
// output it inherited. Everything is read and dropped on one background
// thread until the last writer closes it, so such a writer neither blocks on
// a full pipe nor dies of SIGPIPE. Takes ownership of `fd`.
void drainPipeUntilClosed(int fd);

} // namespace tavlora
