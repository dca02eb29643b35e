/*
 * Runs a command through a login bash and answers its standard output, printing a warning first
 * and any standard-error text after.
 */
#include "foundation/QVFormat.h"
#include "foundation/QVOutput.h"
#include "foundation/QVTask.h"

namespace QVTask {

std::string stringOutputByRunningCommand(const std::string& command) {
  QVOutput::printLine(
      "You shouldn't use stringOutputByRunningCommand in production. Use launchTaskWithLaunchPath instead");
  std::string output, error;
  // Only a failed launch answers empty; a nonzero exit status still answers whatever output was
  // captured.
  if (launchTaskWithLaunchPath("/bin/bash", {"-l", "-c", command}, std::nullopt, &output, &error) == kLaunchFailed) {
    return {};
  }
  if (!error.empty()) QVOutput::printLine(QVFormat::format("stringOutputByRunningCommand Error: %@", {error}));
  return output;
}

}  // namespace QVTask
