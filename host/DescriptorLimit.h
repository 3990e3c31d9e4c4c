// How many client connections the host may hold: each one is a file
// descriptor, and the descriptors are shared with everything else the
// process opens (the gateway's connections to the central server, its page
// files, its logs). When clients take them all, those fail too; so the host
// raises its own limit as far as the system lets it and keeps a reserve of
// descriptors for the rest.
#pragma once

#include <cstdint>

// Raises the soft limit of open descriptors to the hard limit; returns the
// soft limit in force afterwards (unchanged when it cannot be raised).
uint64_t RaiseDescriptorLimit();

// The connections the host may hold with `descriptor_limit` descriptors when
// `threads` calls run at once: the limit minus a reserve for the calls (each
// may hold a connection to the central server and a file) and a fixed part
// for the program itself; at least 1.
uint64_t DefaultMaxConnections(uint64_t descriptor_limit, unsigned threads);
