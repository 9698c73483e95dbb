/*
 * Reads the kernel's boot id on the first call and returns the same cached string thereafter.
 */
#include "common/ThisBoot.h"

#include <fstream>

namespace imgdl {

namespace {

std::string ReadBootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

}  // namespace

const std::string& BootId() {
    static const std::string id = ReadBootId();
    return id;
}

}  // namespace imgdl
