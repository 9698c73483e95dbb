#pragma once
// Which network interface the kernel sends packets to an IPv4 address out of, as its
// routing table says in this network namespace.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace imgdl {

// The interface's name, or nothing when there is no route or the table cannot be asked.
std::optional<std::string> RouteInterface(const std::array<std::uint8_t, 4>& ip);

}  // namespace imgdl
