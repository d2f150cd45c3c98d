// The working state of one command's data field while it is carried out:
// the section's view of its target, the output with its known position, the
// offset of the next unit and the bias in force.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/patch_job.h"
#include "core/result_code.h"
#include "patch/patch_command.h"
#include "patch/section_output.h"

namespace welpor {

struct FieldRun {
  FieldRun(PatchJob& job, PatchCommand& command);
  FieldRun(const FieldRun&) = delete;
  FieldRun& operator=(const FieldRun&) = delete;

  // Files change in this pass.
  bool writes() const { return job.pass.writes; }
  // What reads of the target see; null while no target is open.
  ByteImage* view() const { return job.section.view.get(); }
  // The name in messages about the target.
  std::string_view targetName() const;
  // What a failure of a write at target offset `at` names.
  WriteSite siteAt(std::int64_t at) const { return {command.lineAsGiven, at}; }
  // Changes the bias; the section's too, except in a block copy, whose bias
  // is its own.
  void setBias(std::int64_t bias);
  // Where target offset `at` lands in the output: the largest or smallest
  // offset where the sum would leave the 64-bit range, which no file has.
  std::int64_t outputAt(std::int64_t at) const;

  PatchJob& job;
  PatchCommand& command;
  SectionOutput output;  // where the units' bytes go
  // What the units do: the command's kind, except that bytes from a file
  // copied over the target are plain writes.
  CommandKind kind;
  // The units' writes are recorded and kept in the images as one run, by the
  // command: the include-bytes form, whose bytes may be a whole file.
  bool writesAsOne = false;
  std::int64_t offset;        // the target offset of the next unit
  std::int64_t bias;          // output position minus target offset
  std::int64_t destination;   // block copy: where the next item's units go
};

// A target offset can be read only while a target is open and when it lies
// at or after the file's start, as a seek there would say.
ResultCode checkReachable(const FieldRun& run, std::int64_t offset);

// Refuses (13) an edit below the section's position where the output is a
// copy being rebuilt, whose bytes there are written already; in place it is
// allowed, but remembered, since a later insert or delete would rebuild the
// section in a copy. `caret` is where the report points.
ResultCode refuseGoingBack(FieldRun& run, std::int64_t target, const char* caret);

// Inserts and deletes read nothing, but their offset must be one the target
// can be positioned at, in every pass; once per item is enough, since their
// units never go below it.
ResultCode reachOffset(FieldRun& run);

// The job's position after a non-test item: where its units ended, which an
// insert does not advance.
void advancePosition(FieldRun& run);

}  // namespace welpor
