#pragma once
// imgdl station's usage text: its options and file keys from the station's settings
// table, what the station does around them in words.
#include <string>

namespace imgdl::cli {

const std::string& StationUsage();

}  // namespace imgdl::cli
