#include "fuzz_input.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "platform/sha256.h"

namespace welpor::fuzz {
namespace {

constexpr std::size_t kHeaderSize = 3;
constexpr std::size_t kMaxArguments = 3;
constexpr std::size_t kMaxNameLength = 300;
constexpr std::size_t kMaxComponentLength = 255;  // the host's limit for one name
// Counts the folders above a file, so a/b/c is the deepest name allowed.
constexpr std::size_t kMaxFolderDepth = 2;

// Indexed by three bits, so there must be eight entries; a new order would change what existing
// inputs mean.
constexpr std::array<const char*, 8> kOptions = {"", "-v", "-t", "-ta", "-a", "-va", "-vx", "-tab"};
constexpr std::array<const char*, 4> kCopyNames = {"c.bin", "@.bin", "t.bin", "d/c.bin"};

// Gives one part more than there are separators, so there is at least one, even for an empty body.
// The parts are views into `body`.
std::vector<std::string_view> splitParts(std::string_view body) {
  std::vector<std::string_view> parts;
  std::string_view separator(kPartSeparator);
  while (true) {
    std::size_t at = body.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(body.substr(0, at));
    body.remove_prefix(at + separator.size());
  }
  parts.push_back(body);
  return parts;
}

// Empty parts are kept, so a//b gives "a", "" and "b", and layableName can refuse it.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t slash = name.find('/');
    parts.push_back(name.substr(0, slash));
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return parts;
}

// A name the scratch folder can hold: relative, no "." or ".." parts, no
// empty parts, no zero byte, not too deep, no part longer than the host allows.
bool layableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  std::vector<std::string_view> parts = components(name);
  if (parts.size() > kMaxFolderDepth + 1) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    return !part.empty() && part != "." && part != ".." && part.size() <= kMaxComponentLength;
  });
}

// A '*' before a file's name stands for a file larger than an input can be:
// its bytes are repeated, each repetition raised by its number, to 20000
// bytes more than they were, so that copies cross 8192-byte blocks.
constexpr std::size_t kLargeFileExtra = 20000;

std::string enlarged(std::string_view bytes) {
  // Also keeps the modulo below from dividing by zero.
  if (bytes.empty()) return std::string(kLargeFileExtra, '\0');
  std::string large;
  std::size_t size = bytes.size() + kLargeFileExtra;
  large.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    // For "ab" the result begins a, b, b, c: the second repetition is raised by 1. The cast keeps
    // bytes from 128 up positive, and the mask wraps the sum at 256.
    std::size_t value = static_cast<unsigned char>(bytes[i % bytes.size()]) + i / bytes.size();
    large.push_back(static_cast<char>(value & 0xff));
  }
  return large;
}

class Layout {
 public:
  explicit Layout(FuzzRun& run) : run_(run) {}

  void folder(const std::string& name) {
    if (taken_.count(name) != 0) return;
    taken_.insert(name);
    run_.folders.push_back(name);
  }

  // Lays out `name` with its folders, unless a file or folder is in the way.
  void file(std::string_view name, std::string_view bytes, std::uint64_t againAt = 0) {
    if (!layableName(name)) return;
    std::vector<std::string_view> parts = components(name);
    std::string prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      prefix += parts[i];
      if (files_.count(prefix) != 0) return;
      prefix += '/';
    }
    std::string whole(name);
    if (taken_.count(whole) != 0) return;
    prefix.clear();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      prefix += parts[i];
      folder(prefix);
      prefix += '/';
    }
    taken_.insert(whole);
    files_.insert(whole);
    run_.files.push_back({whole, std::string(bytes), againAt});
  }

 private:
  FuzzRun& run_;
  std::set<std::string> taken_;
  std::set<std::string> files_;
};

// Bits 0 to 2 pick the option, bit 3 asks for a copy, bits 4 and 5 name it, bit 6 replaces the
// target by "-" and bit 7 sets `repeat`. For example 0x1A gives -t -o @.bin, then the target and
// the script.
void decodeCommandLine(FuzzRun& run, std::uint8_t bits) {
  std::string option = kOptions[bits & 7];
  // A test for the prefix, true for -t, -ta and -tab.
  run.trial = option.rfind("-t", 0) == 0;
  if (!option.empty()) run.arguments.push_back(option);
  run.copyRequested = (bits & 8) != 0;
  if (run.copyRequested) {
    run.copyName = kCopyNames[(bits >> 4) & 3];
    run.arguments.push_back("-o");
    run.arguments.push_back(run.copyName);
  }
  run.commandLineTarget = (bits & 64) == 0;
  run.arguments.push_back(run.commandLineTarget ? kTargetName : "-");
  run.arguments.push_back(kScriptName);
  run.repeat = (bits & 128) != 0;
}

// The kind is in the low 3 bits of `bits`; the amount takes the other five
// and the high three of `more`.
void decodeFault(FuzzRun& run, std::uint8_t bits, std::uint8_t more) {
  // The amount runs from 0 to 255: `bits` 0x2D and `more` 0x20 give kind 5 and 5 + 32 = 37.
  std::int64_t amount = (bits >> 3) | ((more >> 5) << 5);
  switch (bits & 7) {
    case 3: run.fault = FaultKind::kReadOnlyFolder; break;
    case 4: run.fault = FaultKind::kReadOnlyTarget; break;
    case 5:
      run.fault = FaultKind::kWriteBudget;
      // Squaring spreads the budget from 0 to 65025 bytes, dense near zero and still beyond the
      // size of an enlarged file; 37 becomes 1369.
      run.faultBudget = amount * amount;
      break;
    case 6:
      run.fault = FaultKind::kOperationBudget;
      run.faultBudget = amount;
      break;
    case 7:
      run.fault = FaultKind::kOneCall;
      run.faultBudget = amount;
      break;
    // Kinds 0, 1 and 2 all mean no fault.
    default: run.fault = FaultKind::kNone;
  }
}

// A first argument "--make-folders" is that option, given before the target:
// the folders of copies and new files are then made by the run.
void addScriptArguments(FuzzRun& run, std::string_view part) {
  constexpr std::string_view kMakeFolders = "--make-folders";
  if (part.substr(0, part.find('\n')) == kMakeFolders) {
    run.arguments.insert(run.arguments.begin(), std::string(kMakeFolders));
    part.remove_prefix(std::min(part.size(), kMakeFolders.size() + 1));
    if (part.empty()) return;
  }
  std::size_t count = 0;
  while (count < kMaxArguments) {
    std::size_t end = part.find('\n');
    std::string argument(part.substr(0, end));
    argument.erase(std::remove(argument.begin(), argument.end(), '\0'), argument.end());
    run.arguments.push_back(argument);
    ++count;
    if (end == std::string_view::npos) break;
    part.remove_prefix(end + 1);
  }
}

void addExtras(Layout& layout, std::uint8_t bits) {
  // These are the low four bits of the third header byte. Bit 4 of the same byte leaves out the
  // script, and the top three belong to the fault's amount.
  if (bits & 1) layout.folder("d");
  if (bits & 8) layout.folder("sub");
  if (bits & 2) layout.file("c.bin", "old copy\n");
  if (bits & 4) layout.file("@.bin", "old scratch\n");
}

// A word of a case file: bare when it can be, else quoted with escapes.
std::string caseWord(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // An empty word would vanish when written bare, and a leading '#' would start a comment.
  bool bare = !text.empty() && text[0] != '#';
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 127 || c == '"' || c == '\\') bare = false;
  }
  if (bare) return std::string(text);
  std::string word = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      word += '\\';
      word += c;
    } else if (c == '\n') {
      word += "\\n";
    } else if (u < ' ' || u >= 127) {
      word += "\\x";
      // Always two digits, as the reader of case files demands: byte 0xE9 becomes \xe9. The
      // unsigned value keeps the index within the table.
      word += kDigits[u >> 4];
      word += kDigits[u & 15];
    } else {
      word += c;
    }
  }
  return word + "\"";
}

}  // namespace

std::string describeRun(const FuzzRun& run) {
  std::string text = "args";
  for (const std::string& argument : run.arguments) {
    text += ' ';
    text += caseWord(argument);
  }
  text += "\n";
  if (run.fault == FaultKind::kWriteBudget) {
    text += "# fault: writes fail after ";
    text += std::to_string(run.faultBudget);
    text += " bytes\n";
  } else if (run.fault == FaultKind::kOperationBudget) {
    text += "# fault: calls fail after ";
    text += std::to_string(run.faultBudget);
    text += " calls\n";
  } else if (run.fault == FaultKind::kOneCall) {
    text += "# fault: call ";
    text += std::to_string(run.faultBudget + 1);
    text += " fails\n";
  } else if (run.fault == FaultKind::kReadOnlyTarget) {
    text += "# t.bin may only be read\n";
  } else if (run.fault == FaultKind::kReadOnlyFolder) {
    text += "# the folder d may only be read\n";
  }
  for (const std::string& folder : run.folders) {
    text += "dir ";
    text += caseWord(folder);
    text += '\n';
  }
  for (const FuzzFile& file : run.files) {
    std::string bytes = file.bytes.empty() ? "empty" : caseWord(file.bytes);
    if (file.againAt != 0) {
      bytes += " hole(" + std::to_string(file.againAt - file.bytes.size()) + ") " + bytes;
    }
    text += "file " + caseWord(file.name) + " = " + bytes + "\n";
  }
  return text;
}

namespace {

// The size and the SHA-256 of `bytes`, as a script writes them.
// A sparse file's digest would take reading gigabytes of its holes at every
// input: it is given as one no file has, so its digest tests fail.
std::pair<std::string, std::string> factsOf(const FuzzFile* file) {
  static const FuzzFile kNone;
  if (file == nullptr) file = &kNone;
  if (file->againAt != 0) return {std::to_string(file->size()), std::string(64, '0')};
  Sha256 sha;
  sha.add(file->bytes.data(), file->bytes.size());
  return {std::to_string(file->bytes.size()), hexOf(sha.finish())};
}

const FuzzFile* laidOut(const FuzzRun& run, std::string_view name) {
  auto found = std::find_if(run.files.begin(), run.files.end(),
                            [name](const FuzzFile& file) { return file.name == name; });
  return found == run.files.end() ? nullptr : &*found;
}

// In the script, "{size}" and "{sha256}" stand for the size and the SHA-256
// of t.bin as laid out, and "{size:NAME}" and "{sha256:NAME}" for those of
// the laid-out file NAME, so that tests of the size and the digest pass, not
// only fail, and a result test can expect the bytes of another file (a
// t.bin patched already). A missing file has the facts of no bytes.
void fillInFileFacts(FuzzRun& run) {
  auto script = std::find_if(run.files.begin(), run.files.end(),
                             [](const FuzzFile& file) { return file.name == kScriptName; });
  if (script == run.files.end()) return;
  std::string text = script->bytes;
  std::string filled;
  std::size_t at = 0;
  while (true) {
    std::size_t open = text.find('{', at);
    std::size_t close = open == std::string::npos ? open : text.find('}', open);
    if (close == std::string::npos) break;
    std::string_view inside(text.data() + open + 1, close - open - 1);
    std::size_t colon = inside.find(':');
    std::string_view fact = inside.substr(0, colon);
    std::string_view name = colon == std::string_view::npos ? std::string_view(kTargetName) : inside.substr(colon + 1);
    if (fact != "size" && fact != "sha256") {
      filled.append(text, at, open + 1 - at);
      at = open + 1;
      continue;
    }
    const FuzzFile* file = laidOut(run, name);
    std::pair<std::string, std::string> facts = factsOf(file);
    filled.append(text, at, open - at);
    filled += fact == "size" ? facts.first : facts.second;
    at = close + 1;
  }
  filled.append(text, at, std::string::npos);
  script->bytes = std::move(filled);
}

}  // namespace

FuzzRun decodeFuzzInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(data, data + std::min(size, kHeaderSize), header.begin());
  std::string_view body;
  if (size > kHeaderSize) {
    body = std::string_view(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);
  }
  FuzzRun run;
  decodeCommandLine(run, header[0]);
  decodeFault(run, header[1], header[2]);
  Layout layout(run);
  addExtras(layout, header[2]);
  std::vector<std::string_view> parts = splitParts(body);
  if ((header[2] & 16) == 0) layout.file(kScriptName, parts[0]);
  if (parts.size() > 1 && !parts[1].empty()) addScriptArguments(run, parts[1]);
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::size_t end = part.find('\n');
    if (end == std::string_view::npos) continue;
    std::string_view name = part.substr(0, end);
    std::string_view bytes = part.substr(end + 1);
    if (name.size() > 1 && name[0] == '*') {
      layout.file(name.substr(1), enlarged(bytes));
    } else if (name.size() > 1 && name[0] == '+') {
      layout.file(name.substr(1), bytes, kSparseAgainAt);
    } else {
      layout.file(name, bytes);
    }
  }
  fillInFileFacts(run);
  return run;
}

}  // namespace welpor::fuzz
