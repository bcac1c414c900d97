#pragma once
// The messages between a run and its bitmap helper process: the plan and the options once, then
// a job at a time, each answered by its result and the JPEG's bytes. The fields of each record
// are those its VisitFields lists (engine/session/records.h); one writer and one reader walk them.
#include <string>
#include <string_view>

#include "base/byte_buffer.h"
#include "engine/session/records.h"
#include "platform/helper_process.h"

namespace rastello {

enum class HelperMessage : uint8_t { SetUp = 'S', File = 'F', Done = 'D' };

std::string SetUpMessage(const RunPlan& plan, const ConvertOptions& options);
bool ReadSetUp(std::string_view message, RunPlan& plan, ConvertOptions& options);

std::string FileMessage(const FileJob& job);
bool ReadFileMessage(std::string_view message, FileJob& job);

// The result without its JPEG, which follows in a message of its own.
std::string DoneMessage(const FileResult& result);
bool ReadDone(std::string_view message, FileResult& result);

// Every field of a record as bytes and back, as the messages carry them.
template <class Record>
std::string RecordBytes(const Record& record);
template <class Record>
bool ReadRecordBytes(std::string_view bytes, Record& record);

// The message of `fd` straight into `bytes`, without a copy, whole by `deadline` (MonotonicMs;
// -1: no limit). Ended when the socket fails or ends, or there is no memory for it.
Received ReceiveMessage(int fd, ByteBuffer& bytes, int64_t deadline = -1);

}  // namespace rastello
