/*
 * Sends the output of the file in hand to the run's writer when it has one, or straight to disk.
 */
#include "engine/session/output.h"

#include "engine/session/session.h"
#include "platform/files.h"

namespace rastello {

bool WriteOutput(Session& session, const void* data, size_t size, std::string& reason) {
  if (session.writer) return session.writer->Take(session.state.OutputPath, data, size, reason);
  return WriteFileAtomically(session.state.OutputPath, data, size, reason);
}

}  // namespace rastello
