/*
 * Streams a document through DocumentEntries into one of three sinks, each writing its own format
 * to a shared buffered Output over a scratch file. Only when the whole document has been accepted,
 * and the sink could express all of it, is the scratch file handed to the file writer for outPath.
 * A refusal therefore may come after much output has been made, and simply leaves that output
 * unused. The sinks rely on the reader's order: a section, its keys, then its end.
 */
#include "conversion/export.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "conversion/document_entries.h"
#include "document/streaming/sax_reader.h"
#include "ini/value_edit.h"
#include "platform/error.h"
#include "platform/file_writer.h"
#include "platform/write_all.h"

namespace velmora::conversion {

namespace {

// Output gathered in a buffer of bounded size and written in large pieces.
class Output {
  public:
    // The path is kept by reference, for error messages, so the string must outlive this object.
    Output(int fd, const std::string& path) : fd_(fd), path_(path) { buffer_.reserve(kPiece); }
    // The buffer is flushed after the append, so one long text can take it past kPiece for a
    // moment. Whatever stays below kPiece at the end needs an explicit flush, since destruction
    // writes nothing.
    void put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kPiece)
            flush();
    }
    // The view points at the parameter, which is enough because the text is copied into the buffer
    // before the call returns.
    void put(char c) { put(std::string_view(&c, 1)); }
    void flush() {
        if (!platform::writeAll(fd_, buffer_))
            throw systemError(errno, "Cannot write", path_);
        buffer_.clear();
    }

  private:
    static constexpr size_t kPiece = 1 << 16;
    int fd_;
    const std::string& path_;
    std::string buffer_;
};

// Writes text as a quoted JSON string, copying runs of ordinary characters in one piece and
// breaking them only at a character to escape. For a"b the quote at index 1 puts out the run a,
// then the escape, and plain becomes 2; the put after the loop adds b.
void putJsonString(Output& out, std::string_view text) {
    out.put('"');
    size_t plain = 0;  // start of the run of characters written as they are
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters compare as 0x80 and above and
        // are copied unchanged; as negative chars they would pass for control characters.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.put(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"':
                out.put("\\\"");
                break;
            case '\\':
                out.put("\\\\");
                break;
            case '\n':
                out.put("\\n");
                break;
            case '\r':
                out.put("\\r");
                break;
            case '\t':
                out.put("\\t");
                break;
            default: {
                // Six characters and the terminating NUL: byte 0x01 gives a backslash, u and 0001.
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out.put(escaped);
            }
        }
    }
    out.put(text.substr(plain));
    out.put('"');
}

// Opens the outer object when constructed and closes it in finish, which must be called once after
// the last section for the JSON to be complete.
class JsonSink : public EntrySink {
  public:
    explicit JsonSink(Output& out) : out_(out) { out_.put("{\"sections\": ["); }
    void section(std::string_view name) override {
        // The count before the increment is 0 for the first section alone, so a comma stands
        // between sections and never before the first. Keys do the same with keys_, which starts
        // again at 0 in each section.
        out_.put(sections_++ ? ", {\"name\": " : "{\"name\": ");
        putJsonString(out_, name);
        out_.put(", \"keys\": [");
        keys_ = 0;
    }
    void key(std::string_view name, std::string_view value) override {
        out_.put(keys_++ ? ", {\"name\": " : "{\"name\": ");
        putJsonString(out_, name);
        out_.put(", \"value\": ");
        putJsonString(out_, value);
        out_.put('}');
    }
    void sectionEnd() override { out_.put("]}"); }
    bool done() const override { return false; }
    void finish() { out_.put("]}\n"); }

  private:
    Output& out_;
    size_t sections_ = 0;
    size_t keys_ = 0;
};

// Tab, line breaks and the backslash escaped, so that each entry is one line of three fields.
void putField(Output& out, std::string_view text) {
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The backslash is escaped as well, so that a real tab and a backslash followed by the
        // letter t stay distinct in the output.
        const char* escaped = text[i] == '\t'   ? "\\t"
                              : text[i] == '\n' ? "\\n"
                              : text[i] == '\r' ? "\\r"
                              : text[i] == '\\' ? "\\\\"
                                                : nullptr;
        if (!escaped)
            continue;
        out.put(text.substr(plain, i - plain));
        out.put(escaped);
        plain = i + 1;
    }
    out.put(text.substr(plain));
}

// Each line repeats the section's name, so it is kept from the section call for the keys that
// follow. A section without keys leaves no line at all.
class LinesSink : public EntrySink {
  public:
    explicit LinesSink(Output& out) : out_(out) {}
    void section(std::string_view name) override { section_ = name; }
    void key(std::string_view name, std::string_view value) override {
        putField(out_, section_);
        out_.put('\t');
        putField(out_, name);
        out_.put('\t');
        putField(out_, value);
        out_.put('\n');
    }
    void sectionEnd() override {}
    bool done() const override { return false; }

  private:
    Output& out_;
    std::string section_;
};

// The INI text that convert reads back as the same sections and entries; the first name or
// value it could not stops the writing.
class IniSink : public EntrySink {
  public:
    explicit IniSink(Output& out) : out_(out) {}
    void section(std::string_view name) override {
        ++section_;
        key_ = 0;
        // Built before the check because both the section's own refusal and those of its keys name
        // the place with it, counting sections and keys from 1.
        sectionWord_ = "section " + std::to_string(section_) + " (" + ini::quotedName(name) + ")";
        if (std::optional<std::string> fault = ini::sectionFault(name))
            return refuse("the name of " + sectionWord_, *fault);
        out_.put('[');
        out_.put(name);
        out_.put("]\n");
    }
    void key(std::string_view name, std::string_view value) override {
        ++key_;
        std::string where =
            "key " + std::to_string(key_) + " (" + ini::quotedName(name) + ") of " + sectionWord_;
        // Name and value are both checked before anything of the entry is put out.
        if (std::optional<std::string> fault = ini::keyFault(name))
            return refuse("the name of " + where, *fault);
        if (std::optional<std::string> fault = ini::valueFault(value))
            return refuse("the value of " + where, *fault);
        out_.put(name);
        out_.put('=');
        out_.put(value);
        out_.put('\n');
    }
    void sectionEnd() override {}
    // A fault makes the reader send nothing more, so the first one is kept, while the document is
    // still read to its end and can yet be refused as not well-formed.
    bool done() const override { return fault_.has_value(); }
    const std::optional<std::string>& fault() const { return fault_; }

  private:
    void refuse(const std::string& what, const std::string& why) {
        fault_ = what + " " + why + "; INI text cannot hold it";
    }

    Output& out_;
    size_t section_ = 0;
    size_t key_ = 0;
    std::string sectionWord_;
    std::optional<std::string> fault_;
};

xml::Refusal notSectionList(std::string why) {
    return xml::Refusal{xml::RefusalKind::NotSectionList,
                        "not a section-list document: " + std::move(why)};
}

// The document read into the sink; its refusal, if it is refused.
std::optional<xml::Refusal> readInto(const platform::FileLock& document, const std::string& path,
                                     EntrySink& sink) {
    DocumentEntries reader(sink);
    xml::ReadOutcome read = xml::readDocument(document.fd(), path, reader, xml::Blanks::Dropped);
    switch (read.end) {
        case xml::ReadEnd::Refused:
            // Comes before the look at the reader's own fault, so a document that is not
            // well-formed is reported as that even when its layout was found wrong earlier.
            return std::move(read.refusal);
        case xml::ReadEnd::OutOfMemory:
            throw outOfMemory();
        case xml::ReadEnd::DocumentType:
            return notSectionList("it has a document type declaration");
        case xml::ReadEnd::Stopped:
        case xml::ReadEnd::WellFormed:
            break;
    }
    if (reader.fault())
        return notSectionList(*reader.fault());
    return std::nullopt;
}

}  // namespace

// Both members of the outcome are empty on success. A returned refusal or unwritable text leaves
// before saveFileFrom, so outPath is not touched.
ExportOutcome exportDocument(const std::string& xmlPath, ExportForm form,
                             const std::string& outPath, const platform::LockWait& wait) {
    platform::UniqueFd content = platform::scratchFileForOutput(outPath);
    {
        // The lock lives only as long as this block: it covers the whole read and is gone before
        // the save, which may be to the document's own path.
        platform::FileLock document =
            platform::FileLock::acquire(xmlPath, platform::LockMode::Shared, wait);
        Output out(content.get(), outPath);
        std::optional<xml::Refusal> refusal;
        switch (form) {
            case ExportForm::Json: {
                JsonSink sink(out);
                refusal = readInto(document, xmlPath, sink);
                // Runs after a refusal too, which does no harm as the output is then dropped.
                sink.finish();
                break;
            }
            case ExportForm::Lines: {
                LinesSink sink(out);
                refusal = readInto(document, xmlPath, sink);
                break;
            }
            case ExportForm::Ini: {
                IniSink sink(out);
                refusal = readInto(document, xmlPath, sink);
                // The document's refusal goes first; a name or value INI cannot hold is reported
                // only for a document that was otherwise accepted.
                if (!refusal && sink.fault())
                    return {std::nullopt, sink.fault()};
                break;
            }
        }
        if (refusal)
            return {std::move(refusal), std::nullopt};
        // Puts the last partial buffer into the scratch file; without it the end of the output
        // would be missing.
        out.flush();
    }
    // Writing left the file offset at the end, so it goes back to the start before the descriptor
    // is handed over to be copied.
    if (::lseek(content.get(), 0, SEEK_SET) != 0)
        throw systemError(errno, "Cannot write", outPath);
    platform::saveFileFrom(outPath, content.get(), platform::SaveOptions(wait));
    return {};
}

}  // namespace velmora::conversion
