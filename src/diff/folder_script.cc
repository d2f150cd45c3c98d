#include "diff/folder_script.h"

#include <set>

#include "diff/concat.h"
#include "diff/folder_listing.h"
#include "diff/input_file.h"
#include "diff/script_name.h"
#include "diff/section_commands.h"

namespace welpor::diff {

namespace {

struct FilePlan {
  std::string name;
  bool created = false;  // only in the changed folder
};

// Both lists come from walks over sorted listings, so they are in byte order and the script's
// sections follow a stable order.
struct FolderPlan {
  std::vector<FilePlan> files;
  std::vector<std::string> onlyInOriginal;
};

// The folder part of a relative name: "a/b/c" gives "a/b", and a name without a slash gives "".
// Repeated calls therefore always end at the empty string.
std::string parentOf(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "" : name.substr(0, slash);
}

Outcome<bool> filesDiffer(const std::string& original, const std::string& changed) {
  auto a = InputFile::open(original);
  if (!a.ok()) return {std::nullopt, a.problem};
  auto b = InputFile::open(changed);
  if (!b.ok()) return {std::nullopt, b.problem};
  ByteView x = (*a.value)->bytes();
  ByteView y = (*b.value)->bytes();
  // The size test must come first: this form of std::equal reads as many bytes from y as x holds,
  // and would run past the end of a shorter y.
  return {x.size() != y.size() || !std::equal(x.begin(), x.end(), y.begin()), {}};
}

Outcome<FolderPlan> planFolders(const std::string& original, const std::string& changed) {
  auto before = listFolder(original);
  if (!before.ok()) return {std::nullopt, before.problem};
  auto after = listFolder(changed);
  if (!after.ok()) return {std::nullopt, after.problem};
  FolderPlan plan;
  for (const auto& [name, kind] : *after.value) {
    auto match = before.value->find(name);
    bool inOriginal = match != before.value->end();
    if (inOriginal && match->second != kind)
      return {std::nullopt, {ProblemKind::kKindsDiffer, name, ""}};
    if (kind == EntryKind::kFolder) continue;
    if (inOriginal) {
      auto differ = filesDiffer(original + "/" + name, changed + "/" + name);
      if (!differ.ok()) return {std::nullopt, differ.problem};
      if (!*differ.value) continue;
    }
    if (std::optional<std::string> unfit = sectionNameProblem(name, !inOriginal))
      return {std::nullopt, {ProblemKind::kUnfitName, commentSafeName(name), *unfit}};
    plan.files.push_back({name, !inOriginal});
  }
  for (const auto& [name, kind] : *before.value)
    if (kind == EntryKind::kFile && !after.value->contains(name))
      plan.onlyInOriginal.push_back(name);
  return {std::move(plan), {}};
}

// Keeps the files of one section open. The views taken from them own nothing, so this must outlive
// every use of those views.
struct SectionInputs {
  std::shared_ptr<InputFile> original;  // none for a created file
  std::shared_ptr<InputFile> changed;
  ByteView originalBytes() const { return original ? original->bytes() : ByteView{}; }
};

Outcome<SectionInputs> openSection(const std::string& originalTop, const std::string& changedTop,
                                   const FilePlan& file) {
  SectionInputs inputs;
  if (!file.created) {
    auto original = InputFile::open(originalTop + "/" + file.name);
    if (!original.ok()) return {std::nullopt, original.problem};
    inputs.original = *original.value;
  }
  auto changed = InputFile::open(changedTop + "/" + file.name);
  if (!changed.ok()) return {std::nullopt, changed.problem};
  inputs.changed = *changed.value;
  return {inputs, {}};
}

// Comment lines that make `folders`: `lead` and "mkdir -p" with as many
// names as keep a line short (a comment is a script line too, limited in
// length), then further "mkdir -p" lines for the rest.
void addMakeFolders(LineSink& sink, const std::string& lead,
                    const std::vector<std::string>& folders) {
  constexpr std::size_t kLineWidth = 160;
  std::string line = concat(lead, "mkdir -p");
  std::size_t namesOnLine = 0;
  for (const std::string& folder : folders) {
    std::string word = concat(" ", shellQuoted(folder));
    // The first name always goes on the line, even one too long by itself; otherwise an mkdir
    // without names would be written. After that, a line of 150 characters and a word of 11 make
    // 161, so the word starts the next line.
    if (namesOnLine > 0 && line.size() + word.size() > kLineWidth) {
      sink.add(line);
      line = "-   mkdir -p";
      namesOnLine = 0;
    }
    line += word;
    ++namesOnLine;
  }
  sink.add(line);
}

// Only the output folder needs folders: a new file's section reads its
// missing original as empty, wherever it would be, and makes nothing there.
void addFoldersComment(LineSink& sink, const FolderPlan& plan) {
  std::set<std::string> outputFolders;
  for (const FilePlan& file : plan.files) {
    for (std::string folder = parentOf(file.name); !folder.empty(); folder = parentOf(folder))
      outputFolders.insert(folder);
  }
  std::vector<std::string> made{"OUT"};
  for (const std::string& folder : outputFolders) made.push_back(concat("OUT/", folder));
  sink.add("- --make-folders makes the folders that are missing; without it, make them first:");
  addMakeFolders(sink, "-   ", made);
}

}  // namespace

Outcome<FolderScriptResult> writeFolderScript(LineSink& sink, const std::string& original,
                                              const std::string& changed,
                                              const std::string& scriptName,
                                              const std::string& commandLine,
                                              const Tuning& tuning) {
  auto planned = planFolders(original, changed);
  if (!planned.ok()) return {std::nullopt, planned.problem};
  const FolderPlan& plan = *planned.value;

  // The header tells what the sections check, so each is made twice: once
  // to learn it, then to write it; only one pair of files is open at a time.
  SectionSummary total;
  std::size_t created = 0;
  for (const FilePlan& file : plan.files) {
    auto inputs = openSection(original, changed, file);
    if (!inputs.ok()) return {std::nullopt, inputs.problem};
    NullSink uncounted;
    ByteView before = inputs.value->originalBytes();
    ByteView after = inputs.value->changed->bytes();
    EditList edits = findEdits(before, after, tuning.mergeGap, tuning.indexCeiling);
    SectionSummary summary =
        writeSectionCommands(uncounted, before, after, edits, {tuning.context, file.name});
    total.edits += summary.edits;
    total.testedBytes += summary.testedBytes;
    // One refusing section refuses the whole run before anything is written.
    total.refusesChanged =
        total.refusesChanged || summary.refusesChanged || before.size() != after.size();
    if (file.created) ++created;
  }

  std::string script =
      scriptName.empty() ? std::string("SCRIPT") : commentSafeName(shellQuoted(scriptName));
  sink.add("- welpor script made by welpor-diff: it writes the changed and new files of folder");
  sink.add(concat("- '", commentSafeName(changed), "' against folder '", commentSafeName(original),
                  "' into an output folder."));
  sink.add(concat("- Made with:  ", commentSafeName(commandLine)));
  sink.add("- Run inside the original folder, with the output folder OUT as the argument:");
  sink.add("-   welpor --make-folders - " + script + " OUT");
  addFoldersComment(sink, plan);
  sink.add(concat("- ", std::to_string(plan.files.size() - created), " changed file(s), ",
                  std::to_string(created), " new file(s); unchanged files are left out."));
  if (created > 0)
    sink.add(
        "- A new file is built from empty by a ! section, which reads a missing file as"
        " empty and creates nothing in the original folder; its ?size 0 refuses a file of"
        " that name with bytes in it.");
  addChecksComment(sink, total, tuning.context);
  for (const std::string& name : plan.onlyInOriginal)
    sink.add(
        concat("- Only in the original folder, delete it yourself (welpor never deletes a file): ",
               commentSafeName(name)));

  for (const FilePlan& file : plan.files) {
    auto inputs = openSection(original, changed, file);
    if (!inputs.ok()) return {std::nullopt, inputs.problem};
    ByteView before = inputs.value->originalBytes();
    ByteView after = inputs.value->changed->bytes();
    char bar = sectionSeparator(file.name, file.created);
    std::string sizes = file.created ? "new, " : concat(std::to_string(before.size()), " to ");
    sink.add(concat("- ", file.name, ": ", sizes, std::to_string(after.size()), " bytes."));
    std::string separator(1, bar);
    sink.add(concat(separator, file.name, separator, "%mac1/", file.name));
    sink.add(concat("?size ", hexOffset(before.size())));
    if (file.created) {
      sink.add(concat("  '", file.name, "' is new: a file of that name with bytes in it is in its way."));
    } else {
      sink.add(concat("  Not the file this script was made for: '", file.name, "' has ",
                      std::to_string(before.size()), " bytes."));
    }
    writeSectionCommands(sink, before, after,
                         findEdits(before, after, tuning.mergeGap, tuning.indexCeiling),
                         {tuning.context, file.name});
  }
  return {FolderScriptResult{plan.onlyInOriginal}, {}};
}

}  // namespace welpor::diff
