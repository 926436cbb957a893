// The body of linkconv: parses the command line, then converts every address
// given as an argument, or else every item of the input, into one or all of
// its four forms.
#include "linkconv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address_text.h"
#include "code_page_text.h"
#include "control_characters.h"
#include "download.h"
#include "formatted.h"
#include "link_conversion.h"
#include "link_flaws.h"
#include "messages.h"
#include "open_link.h"
#include "options.h"
#include "refusal_text.h"
#include "terminal.h"
#include "version.h"

namespace {

constexpr int ExitIoError = 1;  // also when memory runs out, or an address is refused
constexpr int ExitUsage = 2;

// An address that stands for the items of standard input.
constexpr std::string_view StandardInputName = "-";

struct FormLabel {
  LinkType type;
  std::string_view label;
};

constexpr FormLabel AllForms[] = {
    {LinkType::Original, "original: "},
    {LinkType::Thunder, "thunder:  "},
    {LinkType::FlashGet, "flashget: "},
    {LinkType::Xuanfeng, "qqdl:     "},
};

// Thrown on the first failed write: nothing more can be done then.
struct WriteFailed {
  int error;
};

// ConvertLink by its stages, which throw std::bad_alloc where ConvertLink
// gives the empty text.
std::string ConvertOrThrow(std::string_view bytes, LinkType type, const CodePage& codePage) {
  std::string original = ToOriginalAddress(bytes, codePage);
  switch (type) {
    case LinkType::Thunder:
      return EncodeThunderLink(original);
    case LinkType::FlashGet:
      return EncodeFlashGetLink(original);
    case LinkType::Xuanfeng:
      return EncodeXuanfengLink(original);
    default:
      return original;
  }
}

// ConvertLink gives the empty text when memory runs out, and also for a link
// of the empty address. Only the second is a result, and it is rare: an
// address that gave nothing is converted again by the stages, which throw
// std::bad_alloc when it was the first.
std::string ConvertChecked(std::string_view bytes, LinkType type, const CodePage& codePage) {
  std::string converted = ConvertLink(bytes, type, codePage);
  if (converted.empty() && !bytes.empty()) converted = ConvertOrThrow(bytes, type, codePage);
  return converted;
}

// Whether `converted`, a result of the form `type`, holds a line feed: only
// an original address can.
bool HoldsLineFeed(std::string_view converted, LinkType type) {
  return type == LinkType::Original && std::memchr(converted.data(), '\n', converted.size()) != nullptr;
}

// Output is gathered into blocks here: a write for every small piece costs
// more than the conversion itself. Each block is handed on before it would
// outgrow the write size.
class Output {
 public:
  Output(std::function<bool(std::string_view)> write, std::size_t blockSize)
      : write_(std::move(write)),
        blockSize_(std::max<std::size_t>(blockSize, 1)),
        block_(std::make_unique_for_overwrite<char[]>(blockSize_)) {}

  void Write(std::string_view text) {
    if (text.size() > blockSize_ - used_) HandOnPending();
    if (text.size() > blockSize_) {
      itemHandedOn_ = true;
      HandOn(text);
    } else {
      used_ = static_cast<std::size_t>(std::copy(text.begin(), text.end(), End()) - block_.get());
    }
  }

  // Writes the conversion of `bytes`, made straight in the block; returns
  // whether it holds a line feed. Throws std::bad_alloc when memory runs out.
  bool WriteConverted(std::string_view bytes, LinkType type, const CodePage& codePage) {
    const std::size_t bound = ConvertedLinkBound(bytes.size());
    if (bound > blockSize_ - used_) HandOnPending();
    if (bound > blockSize_) return WriteWhole(ConvertChecked(bytes, type, codePage), type);
    char* const start = End();
    const char* end = WriteConvertedLink(start, bytes, type, codePage);
    if (end == start && !bytes.empty())
      return WriteWhole(ConvertOrThrow(bytes, type, codePage), type);  // see ConvertChecked
    used_ = static_cast<std::size_t>(end - block_.get());
    return HoldsLineFeed({start, end}, type);
  }

  // Writes the conversion of `bytes` and `terminator` after it, both made
  // straight in the block: the line loop's one step for each item. Returns
  // whether the conversion holds a line feed. Throws std::bad_alloc when
  // memory runs out.
  bool WriteConvertedItem(std::string_view bytes, LinkType type, const CodePage& codePage, char terminator) {
    const std::size_t bound = ConvertedLinkBound(bytes.size()) + 1;
    if (bound > blockSize_ - used_) {
      HandOnPending();
      if (bound > blockSize_) {
        const bool lineFeed = WriteWhole(ConvertChecked(bytes, type, codePage), type);
        Write({&terminator, 1});
        return lineFeed;
      }
    }
    char* const start = End();
    char* end = WriteConvertedLink(start, bytes, type, codePage);
    if (end == start && !bytes.empty()) {
      const bool lineFeed = WriteWhole(ConvertOrThrow(bytes, type, codePage), type);  // see ConvertChecked
      Write({&terminator, 1});
      return lineFeed;
    }
    const bool lineFeed = HoldsLineFeed({start, end}, type);
    *end++ = terminator;
    used_ = static_cast<std::size_t>(end - block_.get());
    return lineFeed;
  }

  // Hands on everything written so far.
  void Flush() { HandOnPending(); }

  // Marks where the output of the next address begins, for HandOnBeforeItem
  // and DropItem.
  void BeginItem() {
    itemStart_ = used_;
    itemHandedOn_ = false;
  }

  // Hands on what was written before the current address, and keeps back
  // what was written of it: a note on the address then comes before all of
  // its output, unless that outgrew the block.
  void HandOnBeforeItem() {
    if (itemStart_ == 0) return;
    HandOn({block_.get(), itemStart_});
    used_ = static_cast<std::size_t>(std::copy(block_.get() + itemStart_, End(), block_.get()) - block_.get());
    itemStart_ = 0;
  }

  // Takes back what was written of the current address, where it is still
  // held; false where some of it was handed on.
  bool DropItem() {
    if (itemHandedOn_) return false;
    used_ = itemStart_;
    return true;
  }

 private:
  char* End() { return block_.get() + used_; }

  bool WriteWhole(const std::string& converted, LinkType type) {
    Write(converted);
    return HoldsLineFeed(converted, type);
  }

  void HandOn(std::string_view text) {
    if (!write_(text)) throw WriteFailed{errno};
  }

  void HandOnPending() {
    if (used_ == 0) return;
    itemHandedOn_ = itemHandedOn_ || used_ > itemStart_;
    HandOn({block_.get(), used_});
    used_ = 0;
    itemStart_ = 0;
  }

  std::function<bool(std::string_view)> write_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
  std::size_t itemStart_ = 0;  // where the current address's output begins
  bool itemHandedOn_ = false;  // some of it was handed on already
};

// What a note says of each flaw of a link.
const char* LinkFlawNote(LinkFlaw flaw) {
  switch (flaw) {
    case ForeignCharacters:
      return Translated("the link holds characters outside base64, decoded as zero bits or skipped");
    case CutAtNul:
      return Translated("the link's bytes hold a NUL byte; the address ends before it");
    case ThunderUnwrapped:
      return Translated(
          "the Thunder link's bytes are not AA + address + ZZ; 2 bytes are cut from each end all the same");
    case FlashGetUnmarked:
      return Translated("the FlashGet link's bytes do not begin and end with [FLASHGET]");
  }
  return "";
}

class Converter {
 public:
  // `terminalCodePage` is that of the terminal's encoding, or 0 when output
  // takes the code page's bytes as they are. `escapeControls` shows control
  // characters of original addresses escaped, for a terminal.
  Converter(const Options& options, unsigned terminalCodePage, bool escapeControls, Output& output,
            const std::function<void(std::string_view)>& notes)
      : options_(options),
        codePage_(CodePage::FromNumber(options.codePage)),
        outputCodePage_(options.raw ? 0 : terminalCodePage),
        escapeControls_(escapeControls),
        output_(output),
        notes_(notes) {}

  // Converts one address given as `text`, which is text of `inputCodePage`,
  // or the code page's bytes already when that is 0. Where memory runs out,
  // its place is left empty (see StandInForFailed).
  void Convert(std::string_view text, unsigned inputCodePage) {
    ++addressNumber_;
    if (!options_.form && options_.download == DownloadForm::None && addressNumber_ > 1) output_.Write(Terminator());
    output_.BeginItem();
    try {
      ConvertAddress(text, inputCodePage);
    } catch (const std::bad_alloc&) {
      StandInForFailed(Translated("out of memory converting it; its place in the output is left empty"));
    }
    ReleaseIfOutsized(bytes_);
    ReleaseIfOutsized(shown_);
    ReleaseIfOutsized(escaped_);
  }

  // Whether memory ran out on some address, or one was not handed on to a
  // downloader.
  bool Failed() const { return failed_ || refused_; }

  // Convert for an item of the input too large to read: it is skipped, and
  // its place is left as that of one whose conversion ran out of memory.
  void SkipTooLarge() {
    ++addressNumber_;
    if (!options_.form && options_.download == DownloadForm::None && addressNumber_ > 1) output_.Write(Terminator());
    output_.BeginItem();
    StandInForFailed(Translated("out of memory reading it; it is skipped, and its place in the output is left empty"));
  }

  // Whether an item of the input is written as its conversion alone, the
  // bytes as they are, with no note: --raw, one form, and no original address
  // shown on a terminal. ConvertBytes then does what Convert does.
  bool WritesConversionsOnly() const {
    return options_.raw && options_.form && (*options_.form != LinkType::Original || !escapeControls_);
  }

  // Convert for an item of the input where WritesConversionsOnly().
  void ConvertBytes(std::string_view bytes) {
    ++addressNumber_;
    output_.BeginItem();
    try {
      if (output_.WriteConvertedItem(bytes, *options_.form, codePage_, Terminator().front())) NoteLineBreak();
    } catch (const std::bad_alloc&) {
      StandInForFailed(Translated("out of memory converting it; its place in the output is left empty"));
    }
  }

 private:
  // An address that ran out of memory: what was written of it is taken back
  // where it can be, and an empty line (an empty item with -0) stands in its
  // place, with `note`, so that the addresses after it are converted and
  // still pair with their lines. aria2's input, whose lines do not pair with
  // addresses, gets nothing. The exit status tells of it at the end.
  void StandInForFailed(const char* note) {
    failed_ = true;
    for (std::string* storage : {&bytes_, &shown_, &escaped_}) std::string().swap(*storage);
    output_.DropItem();
    Note(Context(0), note);
    if (options_.download != DownloadForm::Aria2) output_.Write(Terminator());
  }

  // Notes an address given with what a paste may put before a link.
  void NoteDressedLink(std::string_view bytes) {
    if (options_.raw || FindDressedLink(bytes, codePage_) == 0) return;
    Note(Context(0), Translated("the address holds a link after spaces, quotes or markup, and is converted whole as "
                                "an address; the link alone would give its original address"));
  }

  // Notes a result that holds a line break, which splits its line in two:
  // the lines no longer pair with the addresses.
  void NoteLineBreak() {
    if (options_.nulEnded) return;
    Note(Context(0), Translated("the result holds a line break, so its lines no longer pair with the addresses; "
                                "-0 ends each result with a NUL byte instead"));
  }

  void ConvertAddress(std::string_view text, unsigned inputCodePage) {
    const std::string_view bytes = AddressBytes(text, Context(inputCodePage), bytes_);
    NoteDressedLink(bytes);
    if (options_.download != DownloadForm::None) {
      WriteDownload(bytes);
      return;
    }
    if (options_.form && *options_.form != LinkType::Original) NoteLinkFlaws(bytes, std::nullopt);
    if (options_.form) {
      WriteForm(*options_.form, text, bytes, {});
      return;
    }
    for (const FormLabel& form : AllForms) WriteForm(form.type, text, bytes, form.label);
  }

  std::string_view Terminator() const { return options_.nulEnded ? std::string_view("\0", 1) : "\n"; }

  TextContext Context(unsigned terminalCodePage) const {
    return {terminalCodePage, options_.codePage, addressNumber_, &notes_};
  }

  // Notes what is off in `bytes` if it is a link whose original address, of
  // `originalSize` bytes when known, is to be written, but for the flaws in
  // `unnoted`. Notes are for text: with --raw, the interface for scripts,
  // there are none.
  void NoteLinkFlaws(std::string_view bytes, std::optional<std::size_t> originalSize, unsigned unnoted = 0) {
    if (options_.raw) return;
    const unsigned flaws =
        (originalSize ? FindLinkFlaws(bytes, *originalSize, codePage_) : FindLinkFlaws(bytes, codePage_)) & ~unnoted;
    for (const LinkFlaw flaw : {ForeignCharacters, CutAtNul, ThunderUnwrapped, FlashGetUnmarked})
      if ((flaws & flaw) != 0) Note(Context(0), LinkFlawNote(flaw));
  }

  // Writes one form of the address, after `label` when there is one, and
  // its terminator. Links are ASCII; an original address is shown as given
  // when the address was one already.
  void WriteForm(LinkType type, std::string_view text, std::string_view bytes, std::string_view label) {
    if (label.empty() && (type != LinkType::Original || (outputCodePage_ == 0 && !escapeControls_))) {
      if (output_.WriteConverted(bytes, type, codePage_)) NoteLineBreak();
      output_.Write(Terminator());
      return;
    }
    const std::string converted = ConvertChecked(bytes, type, codePage_);
    // A label is padded for the result after it, and written bare before an
    // empty one.
    output_.Write(converted.empty() ? label.substr(0, label.find(' ')) : label);
    if (type != LinkType::Original) {
      output_.Write(converted);
      output_.Write(Terminator());
      return;
    }
    NoteLinkFlaws(bytes, converted.size());
    if (outputCodePage_ == 0) {
      WriteShown(converted, options_.codePage);
    } else if (converted == bytes) {
      WriteShown(text, outputCodePage_);
    } else {
      WriteShown(DecodedAddressText(converted, Context(outputCodePage_), shown_), outputCodePage_);
    }
    output_.Write(Terminator());
  }

  // Writes what a downloader is handed for the address: the address to fetch
  // alone, or aria2's lines for it. A link cut at a NUL byte is refused with
  // a note of its own.
  void WriteDownload(std::string_view bytes) {
    NoteLinkFlaws(bytes, std::nullopt, CutAtNul);
    const Download download = PlanLinkDownload(bytes, {}, options_.codePage);
    if (download.unwrapped)
      Note(Context(0), Translated("the address is a whole address escaped once more; it is decoded"));
    if (download.refusal != DownloadRefusal::None) {
      Refuse(NotHandedOnText(download));
    } else if (options_.download == DownloadForm::Url) {
      output_.Write(download.address);
    } else if (download.scheme == "ed2k") {
      Refuse(Translated("not written: aria2 takes no ed2k addresses"));
    } else {
      WriteAria2Lines(download);
    }
    if (options_.download == DownloadForm::Url) output_.Write(Terminator());
  }

  // A download that is not written, with `note`; the exit status tells of
  // it at the end.
  void Refuse(const std::string& note) {
    refused_ = true;
    Note(Context(0), note);
  }

  // aria2's lines for one download: its addresses on one line, apart by a
  // tab, and the file name's option below. A magnet's one form is its own.
  void WriteAria2Lines(const Download& download) {
    output_.Write(download.address);
    if (!download.alternative.empty() && download.scheme != "magnet") output_.Write("\t" + download.alternative);
    output_.Write("\n");
    if (!download.fileName.empty()) output_.Write("  out=" + FileNameText(download.fileName) + "\n");
  }

  // A file name, UTF-8, in the terminal's encoding where it has its
  // characters; aria2 takes the bytes it is given.
  std::string FileNameText(const std::string& name) const {
    std::string text;
    if (outputCodePage_ != 0 && outputCodePage_ != Utf8CodePage && Transcode(name, Utf8CodePage, outputCodePage_, text))
      return text;
    return name;
  }

  // Writes an original address, text of `codePage`, with its control
  // characters escaped where a terminal would act on them.
  void WriteShown(std::string_view text, unsigned codePage) {
    escaped_.clear();
    if (!escapeControls_ || AppendEscapingControls(escaped_, text, codePage) == 0) {
      output_.Write(text);
      if (HoldsLineFeed(text, LinkType::Original)) NoteLineBreak();
      return;
    }
    Note(Context(0), Translated("control characters are shown escaped (\\xHH, \\uHHHH) on the terminal; through a "
                                "pipe or into a file the text is exact"));
    output_.Write(escaped_);
  }

  const Options& options_;
  const CodePage codePage_;
  const unsigned outputCodePage_;
  const bool escapeControls_;
  Output& output_;
  const std::function<void(std::string_view)>& notes_;
  std::size_t addressNumber_ = 0;
  bool failed_ = false;
  bool refused_ = false;  // some address was not handed on
  std::string bytes_;     // storage for the current address's transcoded forms
  std::string shown_;
  std::string escaped_;
};

// Reads the next item, less the CR of a CR LF line end.
bool NextItem(ItemReader& reader, std::string_view& item, bool nulEnded) {
  if (!reader.Next(item)) return false;
  if (!nulEnded && reader.LastWasTerminated() && item.ends_with('\r')) item.remove_suffix(1);
  return true;
}

// Converts every item of the input; returns the errno of a failed read.
int ConvertInput(Converter& converter, const Options& options, unsigned inputCodePage, const ReadFunction& read,
                 Output& output) {
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";  // as Notepad begins UTF-8 files
  ItemReader reader(options.nulEnded ? '\0' : '\n', read, [&output] { output.Flush(); });
  std::string_view item;
  if (converter.WritesConversionsOnly()) {
    while (NextItem(reader, item, options.nulEnded)) {
      if (reader.LastWasTooLarge()) {
        converter.SkipTooLarge();
      } else {
        converter.ConvertBytes(item);  // --raw keeps a byte order mark
      }
    }
    return reader.ReadError();
  }
  for (bool first = true; NextItem(reader, item, options.nulEnded); first = false) {
    if (reader.LastWasTooLarge()) {
      converter.SkipTooLarge();
      continue;
    }
    if (first && !options.raw && item.starts_with(ByteOrderMark)) item.remove_prefix(ByteOrderMark.size());
    converter.Convert(item, inputCodePage);
  }
  return reader.ReadError();
}

int Convert(const Options& options, const ProgramStreams& streams, Output& output) {
  SetTextStreams(!options.raw);
  const bool argumentsNeedIt = !ArgumentsAreBytes() && !options.addresses.empty();
  const unsigned terminalCodePage = options.raw && !argumentsNeedIt ? 0 : TerminalCodePage();
  if ((!options.raw || argumentsNeedIt) && terminalCodePage == 0) {
    streams.errors("linkconv: " +
                   Formatted(Translated("the terminal's encoding (%s) is not one linkconv knows; use a UTF-8 locale, "
                                        "or --raw"),
                             TerminalEncodingName()) +
                   "\n");
    return ExitUsage;
  }
  // On a terminal each note comes right before the output of the address it
  // speaks of, never inside it.
  const std::function<void(std::string_view)> notes = [&](std::string_view message) {
    if (streams.outputIsTerminal) output.HandOnBeforeItem();
    streams.errors(message);
  };
  Converter converter(options, terminalCodePage, streams.outputIsTerminal, output, notes);
  const unsigned argumentCodePage = options.raw && ArgumentsAreBytes() ? 0 : terminalCodePage;
  const unsigned inputCodePage = options.raw ? 0 : terminalCodePage;
  const std::vector<std::string> readInput = {std::string(StandardInputName)};
  for (const std::string& address : options.addresses.empty() ? readInput : options.addresses) {
    if (address != StandardInputName) {
      converter.Convert(address, argumentCodePage);
    } else if (const int error = ConvertInput(converter, options, inputCodePage, streams.read, output); error != 0) {
      output.Flush();
      if (error == EINTR) return InterruptedExitStatus();
      streams.errors("linkconv: " + Formatted(Translated("cannot read standard input: %s"), std::strerror(error)) +
                     "\n");
      return ExitIoError;
    }
  }
  output.Flush();
  return converter.Failed() ? ExitIoError : 0;
}

int Run(const ParsedCommandLine& parsed, const ProgramStreams& streams, Output& output) {
  switch (parsed.action) {
    case Action::ShowHelp:
      SetTextStreams(true);  // a console shows the help's characters, whatever its code page
      output.Write(UsageText());
      output.Write(HelpText());
      output.Write(DesktopHelpText());
      output.Flush();
      return 0;
    case Action::ShowVersion:
      output.Write("linkconv " LINKCONV_VERSION_TEXT "\n");
      output.Flush();
      return 0;
    case Action::Fail:
      streams.errors("linkconv: " + parsed.error + "\n" + Translated("Try 'linkconv --help' for more information.") +
                     "\n");
      return ExitUsage;
    case Action::Convert:
      break;
  }
  return Convert(parsed.options, streams, output);
}

}  // namespace

int RunLinkconv(const std::vector<std::string>& arguments, const ProgramStreams& streams) {
  Output output(streams.write, streams.writeSize);
  try {
    return Run(ParseCommandLine(arguments), streams, output);
  } catch (const WriteFailed& failure) {
    // A reader that has gone away (`linkconv | head -1`) wants nothing more:
    // that ends the program quietly.
    if (failure.error != EPIPE)
      streams.errors("linkconv: " +
                     Formatted(Translated("cannot write standard output: %s"), std::strerror(failure.error)) + "\n");
    return ExitIoError;
  } catch (const std::bad_alloc&) {
    streams.errors("linkconv: " + std::string(Translated("out of memory")) + "\n");
    return ExitIoError;
  }
}
