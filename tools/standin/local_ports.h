#pragma once
// Ports on 127.0.0.1, for starting servers on one machine and waiting for them.

namespace standin {

// A port that was free a moment ago (bound and released); -1 when none could
// be bound.
int FreeLocalPort();

// True when something accepts connections on 127.0.0.1 at the port.
bool CanConnectLocal(int port);

}  // namespace standin
