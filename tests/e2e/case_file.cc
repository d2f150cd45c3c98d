/*
 * Reads the text of a case file in one forward pass. run() takes a line, parseLine() sorts it into
 * a header, a comment or a directive, and the directive's method stores its result in the current
 * case. Block readers advance the same line index as run(), so the lines of a block are not taken
 * for directives. Mistakes do not stop the pass: error() records them on the current case, or on
 * the file when there is none. Lines that refer to laid-out entries rely on maps filled by the
 * lines above them, and checks for missing parts wait until the case ends.
 */
#include "case_file.h"

#include <map>

#include "entry_name.h"
#include "line_cursor.h"
#include "usage_text.h"

namespace welpor::e2e {
namespace {

constexpr std::string_view kUsageLine = "{{usage}}";

// The views point into `text` and leave out the '\n'. A final '\n' adds no empty line: "a\n\nb\n"
// gives "a", "" and "b", and an empty text gives no lines.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // With no '\n' left, the empty view ends the loop. npos + 1 would wrap round to 0 and take the
    // same text again without end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

class Parser {
 public:
  Parser(std::string path, std::string_view text)
      : path_(std::move(path)), lines_(splitLines(text)) {}

  CaseFile run() {
    while (next_ < lines_.size()) {
      // Line numbers start at 1, which leaves 0 free in Case to mean that a line is absent.
      int number = static_cast<int>(next_ + 1);
      // next_ moves on before the line is parsed, so that a directive with a block starts reading
      // at the line below it.
      parseLine(lines_[next_++], number);
    }
    // No header follows the last case, so its closing checks run here.
    finishCase();
    return std::move(file_);
  }

 private:
  // The owner is whatever current_ points to at the call: finishCase() reports before it clears
  // current_, and startCase() reports a missing name after setting it.
  void error(int line, std::string message) {
    auto& errors = current_ != nullptr ? current_->errors : file_.errors;
    errors.push_back(CaseError{line, std::move(message)});
  }

  // A carriage return would silently become part of a name or an expected line.
  bool checkNoCarriageReturn(std::string_view line, int number) {
    // On false parseLine() drops the line, while readBlock() ignores the result and keeps the
    // line, so that it can go on looking for the terminator.
    if (line.find('\r') == std::string_view::npos) return true;
    error(number, "the line holds a carriage return (a CRLF file?); write \\r in quotes instead");
    return false;
  }

  void parseLine(std::string_view line, int number) {
    if (!checkNoCarriageReturn(line, number)) return;
    std::string_view text = trim(line);
    if (text.substr(0, 3) == "===") return startCase(trim(text.substr(3)), number);
    if (text.empty() || text[0] == '#') return;
    if (current_ == nullptr) return error(number, "a line before the first '=== name' line");
    LineCursor cursor(text);
    std::string keyword(cursor.readBare());
    parseDirective(keyword, cursor, number);
  }

  void startCase(std::string_view name, int number) {
    // The previous case is closed first, while current_ still points at it: push_back() may move
    // the cases and leave the old pointer dangling.
    finishCase();
    file_.cases.push_back(Case{});
    current_ = &file_.cases.back();
    current_->path = path_;
    current_->name = std::string(name);
    current_->line = number;
    // Repeats and earlier names count within one case, so the next case may lay out t.bin again or
    // give its own exit line.
    once_.clear();
    layoutNames_.clear();
    layoutKinds_.clear();
    modeNames_.clear();
    lockNames_.clear();
    afterNames_.clear();
    if (name.empty()) error(number, "a case needs a name after '==='");
  }

  // Checks what can be known only at the end of a case, as its directives may come in many orders.
  // Does nothing when no case is open, as before the first header or in a file without cases.
  void finishCase() {
    if (current_ == nullptr) return;
    Case& c = *current_;
    // exitLine is set only by an exit line that parsed, so a lone 'exit 256' gives two errors: one
    // for its value and this one.
    if (c.exitLine == 0) error(c.line, "the case has no 'exit N' line");
    if (c.stdoutLine == 0 && !c.stdoutClosed) {
      error(c.line, "the case has no 'stdout <<END' block (an empty block expects no output)");
    }
    if (c.stdoutLine != 0 && c.stdoutClosed) {
      error(c.stdoutLine, "with stdout-closed the output is not compared; drop the stdout block");
    }
    current_ = nullptr;
  }

  void parseDirective(const std::string& keyword, LineCursor& cursor, int number) {
    cursor.skipBlanks();
    if (keyword == "args") return parseArgs(cursor, number);
    if (keyword == "env") return parseEnv(cursor, number);
    if (keyword == "limit-file-size") return parseLimit(keyword, current_->fileSizeLimit, cursor, number);
    if (keyword == "limit-address-space") {
      return parseLimit(keyword, current_->addressSpaceLimit, cursor, number);
    }
    if (keyword == "limit-disk") return parseLimit(keyword, current_->diskLimit, cursor, number);
    if (keyword == "stdout-closed") return parseStdoutClosed(cursor, number);
    if (keyword == "input") return parseInput(cursor, number);
    if (keyword == "cwd") return parseWorkingFolder(cursor, number);
    if (keyword == "dir") return parseLayoutEntry(EntryKind::directory, cursor, number);
    if (keyword == "fifo") return parseLayoutEntry(EntryKind::fifo, cursor, number);
    if (keyword == "file") return parseLayoutEntry(EntryKind::file, cursor, number);
    if (keyword == "symlink") return parseSymlink(cursor, number);
    if (keyword == "hardlink") return parseHardlink(cursor, number);
    if (keyword == "hold-lock") return parseHoldLock(cursor, number);
    if (keyword == "mode") return parseMode(cursor, number);
    if (keyword == "run-as") return parseRunAs(cursor, number);
    if (keyword == "exit") return parseExit(cursor, number);
    if (keyword == "stdout") return parseStdout(cursor, number);
    if (keyword == "stderr") return parseStderr(cursor, number);
    if (keyword == "program") return parseProgram(cursor, number);
    if (keyword == "after") return parseAfter(cursor, number);
    error(number, "unknown directive '" + keyword + "'");
  }

  // Directives that a case may hold only once.
  bool firstTime(const std::string& directive, int number) {
    // emplace() keeps the first line's number. The directive is noted before its arguments are
    // read, so a faulty line counts too: after 'exit 256', 'exit 3' is refused as a repeat and 3
    // is not stored.
    auto [seen, inserted] = once_.emplace(directive, number);
    if (!inserted) {
      error(number,
            "'" + directive + "' given twice (first on line " + std::to_string(seen->second) + ")");
    }
    return inserted;
  }

  // Callers make this check before they store a result, so that a line with stray text at its end
  // changes nothing else in the case.
  bool expectEnd(LineCursor& cursor, int number) {
    cursor.skipBlanks();
    if (cursor.atCommentOrEnd()) return true;
    error(number, "unexpected text at column " + std::to_string(cursor.position() + 1));
    return false;
  }

  // Names serve as map keys, so they are normalised first: "./t.bin" and "t.bin" are the same
  // entry, and "sub//pipe" becomes "sub/pipe".
  ErrorOr<std::string> readName(LineCursor& cursor) {
    if (cursor.atCommentOrEnd()) return failure<std::string>("a name is missing");
    auto word = cursor.readWord();
    if (!word.ok()) return word;
    return normaliseEntryName(word.value);
  }

  // A program receives its arguments and environment as C strings, which end at the first zero
  // byte, so a word holding one would arrive cut short. An escape in quotes can put one there.
  ErrorOr<std::string> readTextWord(LineCursor& cursor) {
    auto word = cursor.readWord();
    if (word.ok() && word.value.find('\0') != std::string::npos) {
      return failure<std::string>("a command-line word cannot hold a zero byte");
    }
    return word;
  }

  void parseArgs(LineCursor& cursor, int number) {
    if (!firstTime("args", number)) return;
    while (!cursor.atCommentOrEnd()) {
      auto word = readTextWord(cursor);
      if (!word.ok()) return error(number, word.error);
      current_->args.push_back(std::move(word.value));
      cursor.skipBlanks();
    }
  }

  // NAME=value, NAME="value", or "NAME=value" as one quoted word.
  void parseEnv(LineCursor& cursor, int number) {
    auto setting = cursor.peek() == '"' ? readTextWord(cursor) : readBareSetting(cursor);
    if (!setting.ok()) return error(number, setting.error);
    // The first '=' splits, so A=b=c sets A to "b=c". An '=' at index 0 means an empty name, which
    // is refused.
    std::size_t equals = setting.value.find('=');
    if (equals == 0 || equals == std::string::npos) return error(number, "env needs NAME=value");
    if (!expectEnd(cursor, number)) return;
    addEnvironment(setting.value.substr(0, equals), setting.value.substr(equals + 1), number);
  }

  ErrorOr<std::string> readBareSetting(LineCursor& cursor) {
    std::string name(cursor.readBare("=\""));
    if (cursor.peek() != '=') return failure<std::string>("env needs NAME=value");
    cursor.advance(1);
    // 'A=' with nothing after it sets A to the empty string, without asking readTextWord() for a
    // word that is not there.
    if (cursor.atWordEnd()) return success(name + "=");
    auto value = readTextWord(cursor);
    if (!value.ok()) return value;
    return success(name + "=" + value.value);
  }

  void addEnvironment(std::string name, std::string value, int number) {
    for (const auto& [existing, ignored] : current_->environment) {
      if (existing == name) return error(number, "env " + name + " given twice");
    }
    current_->environment.emplace_back(std::move(name), std::move(value));
  }

  // `limit-file-size N` or `limit-address-space N`: a limit for the child.
  void parseLimit(const std::string& keyword, std::optional<std::uint64_t>& limit,
                  LineCursor& cursor, int number) {
    if (!firstTime(keyword, number)) return;
    auto value = parseNumber(cursor.readBare());
    if (!value.ok()) return error(number, value.error);
    if (!expectEnd(cursor, number)) return;
    limit = value.value;
  }

  // Unlike for mode and hold-lock, the entry is not looked up among those laid out above, so this
  // line may stand before the file's own.
  void parseInput(LineCursor& cursor, int number) {
    if (!firstTime("input", number)) return;
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    if (!expectEnd(cursor, number)) return;
    current_->input = name.value;
  }

  void parseWorkingFolder(LineCursor& cursor, int number) {
    if (!firstTime("cwd", number)) return;
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    if (!expectEnd(cursor, number)) return;
    current_->workingFolder = name.value;
  }

  void parseStdoutClosed(LineCursor& cursor, int number) {
    if (!firstTime("stdout-closed", number) || !expectEnd(cursor, number)) return;
    current_->stdoutClosed = true;
  }

  // Octal like chmod's, so that a case reads as the command a person would type.
  void parseMode(LineCursor& cursor, int number) {
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    // This also ensures that layoutKinds_ holds the name, as addLayoutEntry() fills both maps
    // together. On a missing key, [] would add one with the first kind, directory.
    if (!laidOutAbove(name.value, number)) return;
    // chmod would change the file the link leads to, which has a line of its own.
    if (layoutKinds_[name.value] == EntryKind::symlink) {
      return error(number,
                   "'" + name.value + "' is a symbolic link: give the mode of what it leads to");
    }
    cursor.skipBlanks();
    std::string_view digits = cursor.readBare();
    // Five digits leave room for 07777 with its leading zero and keep the sum below small: the
    // largest, 77777 octal, is 32767.
    bool octal = !digits.empty() && digits.size() <= 5 &&
                 digits.find_first_not_of("01234567") == std::string_view::npos;
    unsigned mode = 0;
    // "0444" gives 0, 4, 36 and 292 in turn. A word that is not octal is swapped for an empty one,
    // so the subtraction meets octal digits only.
    for (char digit : octal ? digits : std::string_view()) {
      mode = mode * 8 + static_cast<unsigned>(digit - '0');
    }
    // 17777 passes the digit test but is 8191, above 07777, which is 4095.
    if (!octal || mode > 07777) {
      return error(number, "a mode is an octal number from 0 to 07777, like 0444");
    }
    // The name is noted last, so that a faulty mode line does not turn a later correct one into a
    // repeat.
    if (!expectEnd(cursor, number) || !uniqueName(modeNames_, name.value, number)) return;
    current_->modes.push_back(ModeLine{number, name.value, mode});
  }

  // Lines are parsed in order, so the map holds only names from above. A hard link can therefore
  // not refer to an entry that comes later.
  bool laidOutAbove(const std::string& name, int number) {
    if (layoutNames_.count(name) != 0) return true;
    error(number, "'" + name + "' is not laid out by an earlier line");
    return false;
  }

  // `hold-lock NAME shared|exclusive`: the runner opens NAME to read it, so
  // it must lead to a file, never to a FIFO that would block the open.
  void parseHoldLock(LineCursor& cursor, int number) {
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    if (!laidOutAbove(name.value, number)) return;
    // A hard link has the kind of its entry here, so after 'fifo p' and 'hardlink q = p' a lock on
    // q is refused as well.
    EntryKind kind = layoutKinds_[name.value];
    if (kind == EntryKind::directory || kind == EntryKind::fifo) {
      return error(number, "'" + name.value + "' is not a file: only a file can be held locked");
    }
    cursor.skipBlanks();
    std::string_view how = cursor.readBare();
    if (how != "shared" && how != "exclusive") {
      return error(number, "hold-lock NAME needs 'shared' or 'exclusive'");
    }
    if (!expectEnd(cursor, number) || !uniqueName(lockNames_, name.value, number)) return;
    current_->locks.push_back(LockLine{number, name.value, how == "exclusive"});
  }

  void parseRunAs(LineCursor& cursor, int number) {
    if (!firstTime("run-as", number)) return;
    std::string user(cursor.readBare());
    if (user.empty()) return error(number, "run-as needs a user name");
    if (!expectEnd(cursor, number)) return;
    current_->runAs = std::move(user);
  }

  void parseExit(LineCursor& cursor, int number) {
    if (!firstTime("exit", number)) return;
    auto status = parseNumber(cursor.readBare());
    if (!status.ok()) return error(number, status.error);
    // The exit status that a parent usually gets on a POSIX system has eight bits, so a larger
    // number could not be matched.
    if (status.value > 255) return error(number, "an exit status is a number from 0 to 255");
    if (!expectEnd(cursor, number)) return;
    current_->exitStatus = static_cast<int>(status.value);
    current_->exitLine = number;
  }

  void parseStdout(LineCursor& cursor, int number) {
    if (!firstTime("stdout", number)) return;
    // stdout is the one block in which {{usage}} is expanded; in stderr and file blocks that line
    // stays as written.
    auto block = readBlockAfterMarker(cursor, number, true);
    if (!block.ok()) return error(number, block.error);
    current_->expectedStdout = std::move(block.value);
    // Set only once the block was read to its terminator. A block without one therefore also gets
    // the error for a missing stdout block, unless stdout-closed is given.
    current_->stdoutLine = number;
  }

  void parseStderr(LineCursor& cursor, int number) {
    if (!firstTime("stderr", number)) return;
    auto block = readBlockAfterMarker(cursor, number, false);
    if (!block.ok()) return error(number, block.error);
    current_->expectedStderr = std::move(block.value);
    current_->stderrLine = number;
  }

  void parseProgram(LineCursor& cursor, int number) {
    if (!firstTime("program", number)) return;
    std::string program(cursor.readBare());
    if (program != "welpor" && program != "welpor-diff" && program != "welpor-faulted")
      return error(number, "program is welpor, welpor-diff or welpor-faulted");
    if (!expectEnd(cursor, number)) return;
    current_->program = program;
  }

  void parseLayoutEntry(EntryKind kind, LineCursor& cursor, int number) {
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    LayoutLine entry{number, kind, name.value, {}, {}};
    if (kind == EntryKind::file) {
      auto contents = readContents(cursor, number);
      if (!contents.ok()) return error(number, contents.error);
      entry.contents = std::move(contents.value);
    } else if (!expectEnd(cursor, number)) {
      return;
    }
    // A repeated name is found only after the contents are read, so the block of a repeated file
    // is already consumed and its lines are not taken for directives.
    addLayoutEntry(std::move(entry), kind);
  }

  // The kind a later line sees: a hard link is whatever its entry is.
  void addLayoutEntry(LayoutLine entry, EntryKind seenAs) {
    // One map serves folders, FIFOs, files and links, so a symbolic link cannot reuse a file's
    // name. The first entry stays and the repeated one is not added.
    if (!uniqueName(layoutNames_, entry.name, entry.line)) return;
    layoutKinds_[entry.name] = seenAs;
    current_->layout.push_back(std::move(entry));
  }

  // `symlink NAME -> TARGET`: TARGET is the link's text, not a name of the
  // case, so it is neither normalised nor held to the case's folder.
  void parseSymlink(LineCursor& cursor, int number) {
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    if (!readArrow(cursor, number)) return;
    auto target = readLinkTarget(cursor);
    if (!target.ok()) return error(number, target.error);
    if (!expectEnd(cursor, number)) return;
    addLayoutEntry(LayoutLine{number, EntryKind::symlink, name.value, {}, target.value},
                   EntryKind::symlink);
  }

  // `hardlink NAME = EXISTING`: a second name for an entry laid out above.
  void parseHardlink(LineCursor& cursor, int number) {
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    cursor.skipBlanks();
    if (cursor.peek() != '=') return error(number, "expected 'hardlink NAME = EXISTING'");
    cursor.advance(1);
    if (!cursor.atWordEnd()) return error(number, "'=' must be followed by a blank");
    cursor.skipBlanks();
    auto existing = readName(cursor);
    if (!existing.ok()) return error(number, existing.error);
    if (!laidOutAbove(existing.value, number) || !expectEnd(cursor, number)) return;
    // Taken from the existing entry, so the kind carries along a chain: after 'file t', 'hardlink
    // h = t' and 'hardlink g = h', both h and g count as files.
    EntryKind kind = layoutKinds_[existing.value];
    if (kind == EntryKind::directory) {
      return error(number, "'" + existing.value + "' is a folder, which takes no second name");
    }
    addLayoutEntry(LayoutLine{number, EntryKind::hardlink, name.value, {}, existing.value}, kind);
  }

  // On success the cursor stands on the target, or at the end of the line when there is none,
  // which readLinkTarget() then reports.
  bool readArrow(LineCursor& cursor, int number) {
    cursor.skipBlanks();
    if (!cursor.startsWith("->")) {
      error(number, "expected '-> TARGET'");
      return false;
    }
    cursor.advance(2);
    if (!cursor.atWordEnd()) {
      error(number, "'->' must be followed by a blank");
      return false;
    }
    cursor.skipBlanks();
    return true;
  }

  ErrorOr<std::string> readLinkTarget(LineCursor& cursor) {
    if (cursor.atCommentOrEnd()) return failure<std::string>("a link's target is missing");
    auto target = cursor.readWord();
    if (!target.ok()) return target;
    if (target.value.empty()) return failure<std::string>("a link's target cannot be empty");
    if (target.value.find('\0') != std::string::npos) {
      return failure<std::string>("a link's target cannot hold a zero byte");
    }
    return target;
  }

  // The name need not be laid out, since the run may create it. At most one of absent, folder and
  // link becomes true; with none set, `expected` holds the file's bytes.
  void parseAfter(LineCursor& cursor, int number) {
    auto name = readName(cursor);
    if (!name.ok()) return error(number, name.error);
    AfterLine entry{number, name.value, false, false, false, {}, {}};
    cursor.skipBlanks();
    if (cursor.startsWith("absent") || cursor.startsWith("folder")) {
      bool absent = cursor.startsWith("absent");
      // Both words have six letters, so one advance fits either. The test for a word end then
      // refuses longer words such as "folders".
      cursor.advance(6);
      if (!cursor.atWordEnd()) {
        return error(number, "expected '= EXPR', '<<END', '-> TARGET', 'absent' or 'folder'");
      }
      if (!expectEnd(cursor, number)) return;
      entry.absent = absent;
      entry.folder = !absent;
    } else if (cursor.startsWith("->")) {
      if (!readArrow(cursor, number)) return;
      auto target = readLinkTarget(cursor);
      if (!target.ok()) return error(number, target.error);
      if (!expectEnd(cursor, number)) return;
      entry.link = true;
      entry.linkTarget = std::move(target.value);
    } else {
      auto expected = readContents(cursor, number);
      if (!expected.ok()) return error(number, expected.error);
      entry.expected = std::move(expected.value);
    }
    if (!uniqueName(afterNames_, name.value, number)) return;
    current_->after.push_back(std::move(entry));
  }

  // Each kind of line has its own map, so t.bin may have a layout line, a mode, a lock and an
  // `after` line, but not two of one kind.
  bool uniqueName(std::map<std::string, int>& names, const std::string& name, int number) {
    auto [seen, inserted] = names.emplace(name, number);
    if (!inserted) {
      error(number,
            "'" + name + "' is named twice (first on line " + std::to_string(seen->second) + ")");
    }
    return inserted;
  }

  // "= EXPR", or "<<END" and a text block.
  ErrorOr<ByteExpression> readContents(LineCursor& cursor, int number) {
    cursor.skipBlanks();
    if (cursor.startsWith("<<")) {
      auto block = readBlockAfterMarker(cursor, number, false);
      if (!block.ok()) return failure<ByteExpression>(block.error);
      // The whole block becomes a single literal term, so nothing in it is read as a slice or a
      // fill.
      return success(ByteExpression{{std::move(block.value)}});
    }
    if (cursor.peek() != '=') return failure<ByteExpression>("expected '= EXPR' or '<<END'");
    cursor.advance(1);
    if (!cursor.atWordEnd()) return failure<ByteExpression>("'=' must be followed by a blank");
    return parseByteExpression(cursor);
  }

  ErrorOr<std::string> readBlockAfterMarker(LineCursor& cursor, int number, bool expandUsage) {
    cursor.skipBlanks();
    if (!cursor.startsWith("<<")) return failure<std::string>("expected '<<END'");
    cursor.advance(2);
    cursor.skipBlanks();
    std::string terminator(cursor.readBare("\""));
    // An empty terminator would match the first blank line and cut the block there.
    if (terminator.empty()) return failure<std::string>("'<<' needs the word that ends the block");
    cursor.skipBlanks();
    if (!cursor.atCommentOrEnd()) return failure<std::string>("text after '<<" + terminator + "'");
    return readBlock(terminator, number, expandUsage);
  }

  // The lines up to the one that is exactly `terminator`, each with its '\n'.
  ErrorOr<std::string> readBlock(const std::string& terminator, int number, bool expandUsage) {
    std::string text;
    while (next_ < lines_.size()) {
      // Taken through the shared index, so that run() goes on after the terminator. Lines are
      // compared untrimmed: an indented END is part of the text.
      std::string_view line = lines_[next_++];
      if (line == terminator) return success(std::move(text));
      checkNoCarriageReturn(line, static_cast<int>(next_));
      if (expandUsage && line == kUsageLine) {
        text += kUsageText;
      } else {
        text += line;
        text += '\n';
      }
    }
    // By now the rest of the file has been taken as text, later cases included, so the message
    // names the line where the block began.
    return failure<std::string>("no line '" + terminator + "' ends the block begun on line " +
                                std::to_string(number));
  }

  std::string path_;
  // Views into the text given to the constructor, which must outlive run().
  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
  CaseFile file_;
  Case* current_ = nullptr;  // into file_.cases; only the last case is ever current
  std::map<std::string, int> once_;
  std::map<std::string, int> layoutNames_;
  std::map<std::string, EntryKind> layoutKinds_;
  std::map<std::string, int> modeNames_;
  std::map<std::string, int> lockNames_;
  std::map<std::string, int> afterNames_;
};

}  // namespace

CaseFile parseCaseFile(const std::string& path, std::string_view text) {
  // The cases hold their own copies of the strings, so the result does not depend on `text` after
  // the return.
  return Parser(path, text).run();
}

}  // namespace welpor::e2e
