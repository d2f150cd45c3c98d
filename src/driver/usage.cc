/*
 * Writes the tool's banner and usage text to the shared diagnostic stream, as a single insertion
 * made while a ReportScope is alive.
 */
#include "driver/usage.h"

#include "core/diagnostic_stream.h"

namespace welpor {

void printUsage() {
  ReportScope reporting;
  // The adjacent literals join into one string, so line breaks come only from the \n in them; a
  // doubled \n leaves a blank line between paragraphs.
  diagnostics() << "welpor: Patch File Tool, version 1.1\n"
                << "        Free software; it comes with no warranty.\n"
                << "\n"
                << "Usage:  welpor  [-v]  aFileToPatch  [aPatchScript]  [script args]\n\n"
                << "where aFileToPatch names the file to operate on.\n\n"
                << "aPatchScript names the file providing the patch commands used\n"
                << "in the operation on aFileToPatch.  If omitted, the patch commands\n"
                << "are read from standard input without verification.\n\n"
                << "-v recites the operations in both passes of the patcher.\n\n"
                << "Patching proceeds in two passes: in the first, the entire patch\n"
                << "script is tried out to confirm no errors can be detected before\n"
                << "starting to update aFileToPatch during the second pass through\n"
                << "the script.\n";
}

}  // namespace welpor
