#pragma once
// Which boot of this machine the process runs in: with the host name and the process id
// it tells whether the process that wrote a ledger row may still be running.
#include <string>

namespace imgdl {

// The kernel's id of this boot (/proc/sys/kernel/random/boot_id), read once; empty where
// the system offers none.
const std::string& BootId();

}  // namespace imgdl
