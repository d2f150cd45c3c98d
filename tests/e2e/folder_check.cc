/*
 * Judges a run by comparing two snapshots of the case's folder and collects the mismatches as
 * messages tied to lines of the case file. The pass over the `after` lines must come first, since
 * it records the names that the two later passes leave alone. Those passes look at the other
 * entries from both sides: from the new snapshot for what was made or changed, from the old one
 * for what was removed. Expected contents can draw on files as they were before the run, through a
 * lookup into the old snapshot.
 */
#include "folder_check.h"

#include <set>

#include "difference_report.h"

namespace welpor::e2e {
namespace {

// Good for a single run(), which moves the problems out. It keeps references to the case and the
// snapshots, so all three must outlive it.
class FolderCheck {
 public:
  FolderCheck(const Case& c, const FolderSnapshot& before, const FolderSnapshot& after)
      : case_(c), before_(before), after_(after) {}

  std::vector<CaseError> run() {
    for (const AfterLine& line : case_.after) checkAfterLine(line);
    for (const auto& [name, entry] : after_) checkUnnamedEntry(name, entry);
    for (const auto& [name, entry] : before_) checkRemoved(name, entry);
    return std::move(problems_);
  }

 private:
  void report(int line, std::string message) {
    problems_.push_back(CaseError{line, std::move(message)});
  }

  // Null means that there is nothing to quote from under that name. Otherwise the pointer leads
  // into the old snapshot itself, without a copy, and holds as long as that snapshot does.
  const std::string* fileBefore(const std::string& name) const {
    auto found = before_.find(name);
    // A large file's snapshot holds only its blocks with data.
    if (found == before_.end() || found->second.type != EntryType::file ||
        found->second.largeSize >= 0) {
      return nullptr;
    }
    return &found->second.bytes;
  }

  void checkAfterLine(const AfterLine& line) {
    // Recorded before any check can return, so an entry that fails its own line is not reported a
    // second time by the later passes. Names of `absent` lines are recorded too.
    named_.insert(line.name);
    auto found = after_.find(line.name);
    if (line.absent) {
      if (found != after_.end()) {
        report(line.line, "'" + line.name + "' should not exist after the run, but it is " +
                              describeEntry(found->second));
      }
      return;
    }
    if (found == after_.end()) {
      return report(line.line, "'" + line.name + "' is missing after the run");
    }
    // Must stay ahead of the symlink test below, which would refuse the very link that such a line
    // asks for.
    if (line.link) return checkLink(line, found->second);
    if (line.folder) {
      if (found->second.type == EntryType::directory) return;
      return report(line.line, "'" + line.name + "' should be a folder after the run, but it is " +
                                   describeEntry(found->second));
    }
    // The bytes through a link would hide that the run left the link, or
    // made one, where the case expects a file of its own.
    if (found->second.type == EntryType::symlink) {
      return report(line.line, "'" + line.name +
                                   "' should be a regular file after the run, but it is " +
                                   describeEntry(found->second) + " (after " + line.name +
                                   " -> TARGET checks a link)");
    }
    if (found->second.type != EntryType::file) {
      return report(line.line, "'" + line.name + "' should be a file after the run, but it is " +
                                   describeEntry(found->second));
    }
    FileLookup lookup = [this](const std::string& name) { return fileBefore(name); };
    // Contents with holes go by size and pieces instead of being built as one string, so a huge
    // sparse file need not be held in memory.
    if (hasHoles(line.expected)) return checkSparseFile(line, found->second, lookup);
    auto expected = evaluate(line.expected, lookup);
    if (!expected.ok()) return report(line.line, expected.error);
    if (expected.value != found->second.bytes) {
      report(line.line, "'" + line.name + "' after the run: " +
                            describeByteDifference(expected.value, found->second.bytes));
    }
  }

  // Compared as the snapshot took the file: a large one by its size and
  // its blocks with data.
  void checkSparseFile(const AfterLine& line, const FolderEntry& entry, const FileLookup& lookup) {
    auto expected = evaluateSparse(line.expected, lookup);
    if (!expected.ok()) return report(line.line, expected.error);
    // entryOfFile picks between whole bytes and blocks by the same size limit as the snapshot, so
    // both sides have the same form and == is enough.
    FolderEntry wanted = entryOfFile(expected.value.size, expected.value.pieces);
    if (wanted == entry) return;
    // Differs for two large files of unequal size, and when just one side is large, as a small
    // file has -1 here. Two small files of unequal size both have -1 and go on to the byte report
    // below.
    if (wanted.largeSize != entry.largeSize) {
      return report(line.line, "'" + line.name + "' should be a file of " +
                                   std::to_string(expected.value.size) + " bytes after the run, but it is " +
                                   describeEntry(entry));
    }
    report(line.line, "'" + line.name + "' after the run: its blocks with data differ: " +
                          describeByteDifference(wanted.bytes, entry.bytes));
  }

  void checkLink(const AfterLine& line, const FolderEntry& entry) {
    // The target is compared as text and not resolved: a link to "./a" does not satisfy a line
    // that expects "a".
    if (entry.type == EntryType::symlink && entry.bytes == line.linkTarget) return;
    report(line.line, "'" + line.name + "' should be a symbolic link to '" + line.linkTarget +
                          "' after the run, but it is " + describeEntry(entry));
  }

  // The line that laid the entry out, for entries no `after` line names.
  int lineOf(const std::string& name) const {
    for (const LayoutLine& line : case_.layout) {
      if (line.name == name) return line.line;
    }
    return case_.line;
  }

  void checkUnnamedEntry(const std::string& name, const FolderEntry& entry) {
    if (named_.count(name) != 0) return;
    auto old = before_.find(name);
    if (old == before_.end()) {
      return report(case_.line, "the run made '" + name + "' (" + describeEntry(entry) +
                                    "), which no after line names");
    }
    // Equality covers type, contents or link target, and large size. A file rewritten with the
    // same bytes counts as unchanged, and so does one whose mode or times alone differ.
    if (old->second == entry) return;
    if (old->second.type == EntryType::file && entry.type == EntryType::file) {
      return report(lineOf(name), "the run changed '" + name + "', which no after line names: " +
                                      describeByteDifference(old->second.bytes, entry.bytes));
    }
    // Reached when the type changed, or when a link got another target; describeEntry shows the
    // targets of both links.
    report(lineOf(name), "'" + name + "' was " + describeEntry(old->second) +
                             " before the run and is " + describeEntry(entry) + " after it");
  }

  // Whether an `after NAME absent` line covers `name`, itself or a folder above it.
  bool coveredByAbsent(const std::string& name) const {
    for (const AfterLine& line : case_.after) {
      // The added slash limits the match to whole path parts: `out` covers "out/a" but not
      // "output/a".
      if (line.absent && (name == line.name || name.rfind(line.name + "/", 0) == 0)) return true;
    }
    return false;
  }

  void checkRemoved(const std::string& name, const FolderEntry& entry) {
    // A name still present was already judged by checkUnnamedEntry, even if its type changed. One
    // `absent` line for a folder also accounts for what the folder held, so its contents need no
    // lines of their own.
    if (after_.count(name) != 0 || named_.count(name) != 0 || coveredByAbsent(name)) return;
    report(lineOf(name), "the run removed '" + name + "' (" + describeEntry(entry) +
                             "), which no after line names");
  }

  const Case& case_;
  const FolderSnapshot& before_;
  const FolderSnapshot& after_;
  // Filled by checkAfterLine and read by the two later passes.
  std::set<std::string> named_;
  std::vector<CaseError> problems_;
};

}  // namespace

std::vector<CaseError> checkFolder(const Case& c, const FolderSnapshot& before,
                                   const FolderSnapshot& after) {
  return FolderCheck(c, before, after).run();
}

}  // namespace welpor::e2e
