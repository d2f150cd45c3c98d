// The working state of one command's data field while it is carried out:
// the handles with their known positions, the offset of the next unit and
// the bias in force.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/patch_job.h"
#include "patch/file_cursor.h"
#include "patch/patch_command.h"
#include "section/section_output.h"

namespace welpor {

struct FieldRun {
  FieldRun(PatchJob& job, PatchCommand& command);
  FieldRun(const FieldRun&) = delete;
  FieldRun& operator=(const FieldRun&) = delete;

  // Files change in this pass.
  bool writes() const { return job.pass.writes; }
  // The name in messages about the target.
  std::string_view targetName() const;
  // Changes the bias; the section's too, except in a block copy, whose bias
  // is its own.
  void setBias(std::int64_t bias);

  PatchJob& job;
  PatchCommand& command;
  SectionOutput output;
  // What the units do: the command's kind, except that bytes from a file
  // copied over the target are plain writes.
  CommandKind kind;
  FileCursor reader;
  FileCursor copyWriter;
  FileCursor* writer;         // &reader unless the output is a separate file now
  std::int64_t offset;        // the target offset of the next unit
  std::int64_t bias;          // output position minus target offset
  std::int64_t destination;   // block copy: where the next item's units go
  std::int32_t startPosition;  // the section's position when the command began
};

}  // namespace welpor
