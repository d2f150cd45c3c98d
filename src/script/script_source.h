// Line sources: a ScriptSource reads lines from a text stream (the patch
// script or an included file, read whole); a MacroSource replays a macro's
// body lines.
// The SourceStack holds the active sources, innermost last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "macro/macro_table.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/text_stream.h"

namespace welpor {

class ScriptSource {
 public:
  // A source over `stream` that owns neither it nor a handle.
  explicit ScriptSource(TextStream* stream, std::string name = {});
  // A source over a file it opened: owns the handle and its stream.
  ScriptSource(Handle handle, std::string name);
  // A source over a text read whole (an included script): owns its stream,
  // and shares the text. `includedFrom` is where the include line was, as
  // location() gives it.
  ScriptSource(std::shared_ptr<const WholeText> text, std::string name,
               std::string includedFrom = {});
  virtual ~ScriptSource();
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  virtual bool atEnd();
  virtual void close();
  virtual bool failed();
  // The host error number of a failed read (0 when none).
  virtual int failure() const;
  virtual void readLine(char* buffer, std::size_t capacity);
  // The last line read may hold control characters, to be printed escaped.
  virtual bool lineMayHoldControls() const;
  // The last line read holds a NUL byte; lineNumber() says which it was.
  virtual bool lineHasNul() const;
  virtual std::int64_t lineNumber() const;
  virtual void rewind();
  virtual void skip(std::int64_t n);

  // The file the lines come from, for messages; empty for a macro.
  const std::string& name() const { return *name_; }
  // The last line read did not fit the buffer (never for a macro, whose
  // lines were expanded into one).
  bool lineTooLong() const { return stream_ != nullptr && stream_->lineTooLong(); }
  // Where the last line read was written.
  virtual TextOrigin origin() const;
  // Where the last line read came from, for the line that ends an error
  // report: "line 12 of 'fix.pat'", or for a macro's line "line 3 of
  // 'fix.pat', in macro 'patch' run from line 30"; a line of an included
  // script names the include line too: "line 5 of 'set.pat', included from
  // line 2 of 'main.pat'".
  virtual std::string location() const;
  // ", included from ..." for the lines of an included script; else empty.
  virtual std::string includeChain() const;
  // The source opened its file itself and has not closed it yet.
  bool ownsOpenFile() const { return file_.isOpen(); }
  // The lines are a file's (the patch script or an included script), not a
  // macro's.
  bool readsFile() const { return stream_ != nullptr; }

 protected:
  ScriptSource() = default;

 private:
  FileHandle file_;  // read only
  std::unique_ptr<TextStream> ownedStream_;
  TextStream* stream_ = nullptr;
  std::shared_ptr<const std::string> name_ = std::make_shared<const std::string>();
  std::string includedFrom_;
};

// The `location` of an include line, as an included script's source keeps
// it: cut after three include lines, the rest of a deeper chain told as
// ", and further".
std::string includeSite(const std::string& location);

class MacroSource final : public ScriptSource {
 public:
  // Starts at the name node; its maker skips 1 to reach the first body line.
  // `callSite` is where the line that runs it was written.
  explicit MacroSource(std::shared_ptr<TextNode> nameNode, TextOrigin callSite = {},
                       std::string callerChain = {});

  bool atEnd() override { return cursor_ == nullptr; }
  void close() override {}
  bool failed() override { return false; }
  int failure() const override { return 0; }
  void readLine(char* buffer, std::size_t capacity) override;
  bool lineMayHoldControls() const override { return true; }
  bool lineHasNul() const override { return false; }
  std::int64_t lineNumber() const override { return 0; }
  TextOrigin origin() const override;
  std::string location() const override;
  std::string includeChain() const override { return callerChain_; }
  void rewind() override { cursor_ = origin_.get(); }
  void skip(std::int64_t n) override;

 private:
  std::shared_ptr<TextNode> origin_;  // keeps the replayed lines alive
  TextNode* cursor_;
  TextNode* lastRead_ = nullptr;
  TextOrigin callSite_;
  std::string callerChain_;  // the include chain of the source that ran it
};

// The active sources. Owns them; popping closes a source unless it is the
// outermost, then destroys it.
class SourceStack {
 public:
  SourceStack() = default;
  ~SourceStack();
  SourceStack(const SourceStack&) = delete;
  SourceStack& operator=(const SourceStack&) = delete;

  void push(std::unique_ptr<ScriptSource> source);
  void pop();
  ScriptSource* innermost() const { return sources_.empty() ? nullptr : sources_.back().get(); }
  ScriptSource* outermost() const { return sources_.empty() ? nullptr : sources_.front().get(); }
  std::size_t depth() const { return sources_.size(); }
  bool empty() const { return sources_.empty(); }

 private:
  std::vector<std::unique_ptr<ScriptSource>> sources_;  // outermost first
};

}  // namespace welpor
