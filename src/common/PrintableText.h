#pragma once
// Text from outside (what a person typed, a process's name) made safe to print on one
// line of a terminal: no escape sequence or line break of its own gets through.
#include <string>
#include <string_view>

namespace imgdl {

// The text with every byte outside printable ASCII written as \xNN.
std::string Printable(std::string_view text);

}  // namespace imgdl
