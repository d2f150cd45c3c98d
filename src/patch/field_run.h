// The working state of one command's data field while it is carried out:
// the handles with their known positions, the offset of the next unit and
// the bias in force.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/patch_job.h"
#include "patch/file_cursor.h"
#include "patch/patch_command.h"

namespace welpor {

struct FieldRun {
  FieldRun(PatchJob& job, Handle outputHandle, PatchCommand& command, bool writing);
  FieldRun(const FieldRun&) = delete;
  FieldRun& operator=(const FieldRun&) = delete;

  // The output is another file than the target, or will be in the writing
  // pass: it is built front to back and edits may not go back.
  bool separateOutput() const;
  // The name in messages about the target.
  std::string_view targetName() const;
  // Changes the bias; the job's too, except in a block copy, whose bias is
  // its own.
  void setBias(std::int64_t bias);

  PatchJob& job;
  PatchCommand& command;
  bool writing;
  int kind;  // the command's kind bit; 0 for plain writes
  FileCursor reader;
  FileCursor copyWriter;
  FileCursor* writer;         // &reader when the output is the target
  std::int64_t offset;        // the target offset of the next unit
  std::int64_t bias;          // output position minus target offset
  std::int64_t destination;   // block copy: where the next item's units go
  std::int32_t startPosition;  // the job's position when the command began
};

}  // namespace welpor
