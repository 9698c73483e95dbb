#pragma once
// How a row says that a person decided it (imgdl ledger settle, or the station releasing
// the rows a process left): its message starts with kSettledPrefix, the note after it.
#include <string_view>

#include "ledger/Ledger.h"

namespace imgdl::ledger {

inline constexpr std::string_view kSettledPrefix = "settled: ";

inline bool SettledByPerson(const UnitRecord& u) {
    return u.message.starts_with(kSettledPrefix);
}

}  // namespace imgdl::ledger
