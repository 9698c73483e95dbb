/*
 * Gives the command line its target parser by handing the text to the recorder address parser.
 */
#include "CliArgs.h"

namespace imgdl::cli {

std::optional<Target> ParseTarget(const std::string& text) {
    return ParseRecorderAddress(text);
}

}  // namespace imgdl::cli
