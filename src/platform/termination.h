#pragma once

namespace pebbo {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit of the event loop, so that the delegate's
// termination work (saving, writing queues) runs as it does for a quit from the menu.
struct Termination {
    static void installSignalHandlers();
};

} // namespace pebbo
