#include "rehearsal/trial_manifest.h"

#include <algorithm>

#include "core/diagnostic_stream.h"

namespace welpor {
namespace {

std::string_view roleOf(const FileMet& file) {
  switch (file.use) {
    case FileUse::kRead:
      return "read";
    case FileUse::kPatchedInPlace:
      return file.existed ? "patch in place" : "create";
    case FileUse::kMadeAsCopy:
      return file.existed ? "replace" : "create";
  }
  return "read";
}

// The entry of a file met before under one of `keys`, or none.
const std::size_t* entryOf(const FilesMet& met, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    auto found = met.byKey.find(key);
    if (found != met.byKey.end()) return &found->second;
  }
  return nullptr;
}

}  // namespace

void meetFile(FilesMet& met, const std::string& name, const std::vector<std::string>& keys,
              FileUse use, bool existed, std::uint64_t order) {
  const std::size_t* known = entryOf(met, keys);
  std::size_t index = known ? *known : met.files.size();
  if (!known) {
    met.files.push_back({name, use, existed, order});
  } else {
    FileMet& file = met.files[index];
    file.use = std::max(file.use, use);
    file.existed = file.existed || existed;
    if (order < file.order) {
      file.name = name;
      file.order = order;
    }
  }
  for (const std::string& key : keys) met.byKey.emplace(key, index);
}

std::vector<ManifestLine> manifestLines(const FilesMet& met) {
  std::vector<const FileMet*> files;
  for (const FileMet& file : met.files) files.push_back(&file);
  std::stable_sort(files.begin(), files.end(),
                   [](const FileMet* a, const FileMet* b) { return a->order < b->order; });
  std::vector<ManifestLine> lines;
  for (const FileMet* file : files) lines.push_back({roleOf(*file), file->name});
  return lines;
}

void printTrialManifest(const RunState& run) {
  DiagnosticStream& out = diagnostics();
  out << "-- Manifest of the run:\n";
  for (const std::string& folder : firstPassOf(run).foldersToMake) {
    out << "--   make folder '" << Printable{folder} << "'\n";
  }
  if (run.scriptName == "-") out << "--   read '-'\n";
  for (const ManifestLine& line : manifestLines(firstPassOf(run).filesMet)) {
    out << "--   " << line.role << " '" << Printable{line.name} << "'\n";
  }
}

}  // namespace welpor
