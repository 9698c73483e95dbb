#pragma once
// The name of a recorder's lock file: what the sessions reach, not how the address was
// written. "127.0.0.1:5000" and "127.0.0.1:5000%lo" are one recorder; the same address
// and interface in another network namespace (a second test bench, a container) another.
#include <string>

#include "common/RecorderAddress.h"

namespace imgdl {

// imgdl-recorder-net<namespace inode>-<address>-<port>[-<interface>].lock. The interface
// is the one named, else the one the routing table sends the address's packets out of;
// without a route, none.
std::string RecorderLockName(const RecorderAddress& recorder);

}  // namespace imgdl
