// What a downloader is handed for an original address: the address to fetch,
// its alternative, the file name, unwrapping, resolution and refusals.
#include "download.h"

#include <gtest/gtest.h>

#include <iterator>
#include <span>
#include <string>

#include "hex.h"
#include "link_conversion.h"

namespace {

// One expectation for PlanDownload. `original` is read in `codePage` and, when relative, resolved
// against `page`; an empty `page` means there is none, and a relative original is then refused as
// Relative.
struct Case {
  const char* what;
  // Raw bytes as a page holds them: possibly escaped whole (wrapped), relative, beyond ASCII in
  // the code page, or ending in a line break.
  std::string original;
  std::string page;
  // Every refused case expects an empty address, alternative and file name.
  DownloadRefusal refusal;
  // The address to fetch, in ASCII. Bytes beyond ASCII, spaces, brackets, controls and ed2k bars
  // are escaped, while escapes already present stay as written. A host beyond ASCII is written in
  // Punycode.
  std::string address;
  // The same address with the text's UTF-8 bytes escaped, as for GBK 死神: %E6%AD%BB... beside
  // %CB%C0.... It is empty where there is one form only, such as names already in UTF-8, escapes
  // kept as given, ASCII-only addresses and magnets.
  std::string alternative;
  // The name to save under, in UTF-8. It is empty when the address names no file: a folder, a
  // script or handler with a query, a last segment with no dot, or a name with nothing left once
  // cleaned.
  std::string fileName;
  // 936 is the code page the comments call GBK. Cases for 1252 and 65001 (UTF-8) set it
  // explicitly.
  unsigned codePage = 936;
};

// 死神 is CB C0 C9 F1 in GBK and E6 AD BB E7 A5 9E in UTF-8; 版 is B0 E6;
// 例子 is C0 FD D7 D3, xn--fsqu00a in a host.
const Case Cases[] = {
    {"GBK name: its bytes escaped, the UTF-8 form beside them", "http://host/\xCB\xC0\xC9\xF1.rmvb", "",
     DownloadRefusal::None, "http://host/%CB%C0%C9%F1.rmvb", "http://host/%E6%AD%BB%E7%A5%9E.rmvb", "死神.rmvb"},
    {"UTF-8 name: one form only", "http://host/\xE6\xAD\xBB\xE7\xA5\x9E.rmvb", "", DownloadRefusal::None,
     "http://host/%E6%AD%BB%E7%A5%9E.rmvb", "", "死神.rmvb"},
    {"GBK escapes kept as they are, and read for the name", "http://host/%cb%c0%C9%F1.rmvb", "", DownloadRefusal::None,
     "http://host/%cb%c0%C9%F1.rmvb", "", "死神.rmvb"},
    {"UTF-8 escapes kept and read", "http://host/d/%E6%AD%BB%E7%A5%9E.zip", "", DownloadRefusal::None,
     "http://host/d/%E6%AD%BB%E7%A5%9E.zip", "", "死神.zip"},
    {"brackets and a space escaped, kept in the name",
     "http://host/[\xCB\xC0\xC9\xF1"
     "DVD\xB0\xE6][001] a.rmvb",
     "", DownloadRefusal::None, "http://host/%5B%CB%C0%C9%F1DVD%B0%E6%5D%5B001%5D%20a.rmvb",
     "http://host/%5B%E6%AD%BB%E7%A5%9EDVD%E7%89%88%5D%5B001%5D%20a.rmvb", "[死神DVD版][001] a.rmvb"},
    {"escaped # and ? belong to the name, the query and fragment do not", "http://host/a%23b%3F.zip?n=c.zip#d", "",
     DownloadRefusal::None, "http://host/a%23b%3F.zip?n=c.zip#d", "", "a#b_.zip"},
    {"a lone percent sign is a byte of its own", "http://host/100%.zip", "", DownloadRefusal::None,
     "http://host/100%25.zip", "", "100%.zip"},
    {"host in Chinese goes to Punycode, after user and before port",
     "ftp://user:pw@\xC0\xFD\xD7\xD3.cn:21/\xC0\xFD.txt", "", DownloadRefusal::None,
     "ftp://user:pw@xn--fsqu00a.cn:21/%C0%FD.txt", "ftp://user:pw@xn--fsqu00a.cn:21/%E4%BE%8B.txt", "例.txt"},
    {"controls escaped, and replaced in the name",
     "http://host/a\x01"
     "b\x7F"
     "c.zip",
     "", DownloadRefusal::None, "http://host/a%01b%7Fc.zip", "", "a_b_c.zip"},
    {"a bidirectional control is kept out of the name", "http://host/exe.\xE2\x80\xAEpiz.exe", "",
     DownloadRefusal::None, "http://host/exe.%E2%80%AEpiz.exe", "", "exe._piz.exe"},
    {"characters Windows refuses", "http://host/a%3Ab%2Ac%22d%3Ce%3Ef%7Cg%5Ch.txt", "", DownloadRefusal::None,
     "http://host/a%3Ab%2Ac%22d%3Ce%3Ef%7Cg%5Ch.txt", "", "a_b_c_d_e_f_g_h.txt"},
    {"a device name of Windows", "http://host/CON.txt", "", DownloadRefusal::None, "http://host/CON.txt", "",
     "_CON.txt"},
    {"another device name", "http://host/lpt9.txt", "", DownloadRefusal::None, "http://host/lpt9.txt", "", "_lpt9.txt"},
    {"not a device name", "http://host/console.txt", "", DownloadRefusal::None, "http://host/console.txt", "",
     "console.txt"},
    {"trailing dots and spaces", "http://host/name.%20.", "", DownloadRefusal::None, "http://host/name.%20.", "",
     "name"},
    {"a folder: no name", "http://host/dir/", "", DownloadRefusal::None, "http://host/dir/", "", ""},
    {"nothing left to read: no name", "http://host/%2F%3A..", "", DownloadRefusal::None, "http://host/%2F%3A..", "",
     ""},
    {"a script names no file", "http://host/down.PHP?id=3", "", DownloadRefusal::None, "http://host/down.PHP?id=3", "",
     ""},
    {"a handler with no extension before a query names no file", "http://host/dl?id=3", "", DownloadRefusal::None,
     "http://host/dl?id=3", "", ""},
    {"a last segment with no dot names no file", "http://host/download/8734", "", DownloadRefusal::None,
     "http://host/download/8734", "", ""},
    {"no path at all", "https://host", "", DownloadRefusal::None, "https://host", "", ""},
    {"bytes that read as nothing", "http://host/\xFF\xFE.zip", "", DownloadRefusal::None, "http://host/%FF%FE.zip", "",
     "__.zip"},
    {"a single-byte code page", "http://host/caf\xE9.txt", "", DownloadRefusal::None, "http://host/caf%E9.txt",
     "http://host/caf%C3%A9.txt", "café.txt", 1252},
    {"trailing line break left out", "http://host/a.zip\r\n", "", DownloadRefusal::None, "http://host/a.zip", "",
     "a.zip"},
    {"wrapped address decoded once", "http%3A%2F%2Fhost%2F%CB%C0.zip%3Fa%3D%2541", "", DownloadRefusal::None,
     "http://host/%CB%C0.zip?a=%41", "http://host/%E6%AD%BB.zip?a=%41", "死.zip"},
    {"wrapped magnet", "magnet%3a%3Fxt%3Durn%3Abtih%3Aabc%26dn%3D%CB%C0", "", DownloadRefusal::None,
     "magnet:?xt=urn:btih:abc&dn=%CB%C0", "", ""},
    {"ed2k: its bars escaped, no name taken", "ed2k://|file|\xCB\xC0.rmvb|12|AB|/", "", DownloadRefusal::None,
     "ed2k://%7Cfile%7C%CB%C0.rmvb%7C12%7CAB%7C/", "ed2k://%7Cfile%7C%E6%AD%BB.rmvb%7C12%7CAB%7C/", ""},
    {"relative to the site", "/soft/download.asp?softid=7", "http://site.cn/list/index.html?p=2#top",
     DownloadRefusal::None, "http://site.cn/soft/download.asp?softid=7", "", ""},
    {"relative to the folder, with dot segments", "../files/./\xCB\xC0.zip", "http://site.cn/a/b/page.html",
     DownloadRefusal::None, "http://site.cn/a/files/%CB%C0.zip", "http://site.cn/a/files/%E6%AD%BB.zip", "死.zip"},
    {"relative to the scheme", "//mirror.cn/a.zip", "https://site.cn/", DownloadRefusal::None,
     "https://mirror.cn/a.zip", "", "a.zip"},
    {"a query on the page's path", "?id=1", "http://site.cn/get/file.bin?id=0", DownloadRefusal::None,
     "http://site.cn/get/file.bin?id=1", "", "file.bin"},
    {"relative with no page", "/soft/download.asp?softid=7", "", DownloadRefusal::Relative, "", "", ""},
    {"relative to a page with no host", "a.zip", "about:blank", DownloadRefusal::Relative, "", "", ""},
    {"javascript refused", "javascript:alert(1)", "http://site.cn/", DownloadRefusal::Scheme, "", "", ""},
    {"file refused", "file:///etc/passwd", "http://site.cn/", DownloadRefusal::Scheme, "", "", ""},
    {"a relative reference that resolves to file: refused", "/etc/passwd", "file:///home/a.html",
     DownloadRefusal::Scheme, "", "", ""},
    {"wrapped javascript refused", "javascript%3Aalert(1)", "", DownloadRefusal::Scheme, "", "", ""},
    {"a space before the scheme refused", " http://host/a.zip", "http://site.cn/", DownloadRefusal::Scheme, "", "", ""},
    {"an address in quotes is not relative", "\"http://host/a.zip\"", "http://site.cn/", DownloadRefusal::Scheme, "",
     "", ""},
    {"empty", "", "http://site.cn/", DownloadRefusal::Scheme, "", "", ""},
    {"an ideographic space before an address is not relative", "\xA1\xA1http://evil/x.zip", "http://site.cn/",
     DownloadRefusal::Scheme, "", "", ""},
    {"a byte order mark before an address is not relative", "\xEF\xBB\xBFhttp://evil/x.zip", "http://site.cn/",
     DownloadRefusal::Scheme, "", "", ""},
    {"a bidi override before an address is not relative", "\xE2\x80\xAEhttp://evil/x.zip", "http://site.cn/",
     DownloadRefusal::Scheme, "", "", ""},
    {"a NUL byte refuses the address", std::string("ftp://user:pass@h/a\0more", 25), "", DownloadRefusal::Nul, "", "",
     ""},
};

// Hosts as a browser reads them, and the address as one token whatever the
// original holds.
const Case HostCases[] = {
    {"an IPv6 literal kept as it is", "http://[::1]:8080/a.zip", "", DownloadRefusal::None, "http://[::1]:8080/a.zip",
     "", "a.zip"},
    {"a malformed IPv6 literal refused", "http://[::1/a.zip", "", DownloadRefusal::Host, "", "", ""},
    {"a GBK trail byte 0x40 is no @: one host in both forms",
     "http://good.com\x81\x40"
     "evil.com/file.zip",
     "", DownloadRefusal::None, "http://good.xn--comevil-ou3k.com/file.zip", "", "file.zip"},
    {"a GBK trail byte 0x40 in the user ends nothing",
     "http://us\x81\x40"
     "er@host/a.zip",
     "", DownloadRefusal::None, "http://us%81%40er@host/a.zip", "http://us%E4%B8%82er@host/a.zip", "a.zip"},
    {"a GBK trail byte 0x5C in the path is no slash", "http://host/\x81\x5C.zip", "", DownloadRefusal::None,
     "http://host/%81%5C.zip", "http://host/%E4%B9%97.zip", "\xE4\xB9\x97.zip"},
    {"a backslash ends the host, as in a browser", "http://good.com\\@evil.com/a.zip", "", DownloadRefusal::None,
     "http://good.com/@evil.com/a.zip", "", "a.zip"},
    {"backslashes are slashes in the path", "http://host\\dir\\f.zip", "", DownloadRefusal::None,
     "http://host/dir/f.zip", "", "f.zip"},
    {"backslashes after the scheme", "HTTP:\\\\Host\\a.zip", "", DownloadRefusal::None, "http://host/a.zip", "",
     "a.zip"},
    {"an upper-case host beyond ASCII is folded before Punycode",
     "http://B\xDC"
     "CHER.de/a.zip",
     "", DownloadRefusal::None, "http://xn--bcher-kva.de/a.zip", "", "a.zip", 1252},
    {"a full-width host is the host it stands for",
     "http://\xA3\xE5\xA3\xF8\xA3\xE1\xA3\xED\xA3\xF0\xA3\xEC\xA3\xE5.com/a.zip", "", DownloadRefusal::None,
     "http://example.com/a.zip", "", "a.zip"},
    {"an escaped host is decoded", "http://ex%61mple.COM/a.zip", "", DownloadRefusal::None, "http://example.com/a.zip",
     "", "a.zip"},
    {"a label over 63 bytes refused", "http://" + std::string(64, 'a') + ".com/a.zip", "", DownloadRefusal::Host, "",
     "", ""},
    {"a host over 253 bytes refused",
     "http://" + std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
         std::string(60, 'd') + "." + std::string(20, 'e'),
     "", DownloadRefusal::Host, "", "", ""},
    {"a host of a megabyte refused unread", "http://\xC0\xFD" + std::string(1 << 20, 'a') + "/a.zip", "",
     DownloadRefusal::Host, "", "", ""},
    {"no host", "http:///", "", DownloadRefusal::Host, "", "", ""},
    {"a port that is no number refused", "http://host:80x/a.zip", "", DownloadRefusal::Host, "", "", ""},
    {"aria2 options after line breaks in the host refused",
     "http://\xC0\xFD.good.com\n dir=..\n allow-overwrite=true\n out=.bashrc", "", DownloadRefusal::Host, "", "", ""},
    {"line breaks in the path escaped", "http://host/a.zip\n out=.bashrc", "", DownloadRefusal::None,
     "http://host/a.zip%0A%20out=.bashrc", "", "a.zip_ out=.bashrc"},
    {"quotes and spaces escaped in the user", "http://a b\"c<@host/", "", DownloadRefusal::None,
     "http://a%20b%22c%3C@host/", "", ""},
    {"a magnet has one form", "magnet:?xt=urn:btih:abc&dn=\xD6\xD0.mkv", "", DownloadRefusal::None,
     "magnet:?xt=urn:btih:abc&dn=%D6%D0.mkv", "", ""},
};

// File names that can neither hide nor name a device.
const Case NameCases[] = {
    {"no leading dot", "http://host/..%2F..%2F.bashrc", "", DownloadRefusal::None, "http://host/..%2F..%2F.bashrc", "",
     "_.._.bashrc"},
    {"CONIN$", "http://host/CONIN$.log", "", DownloadRefusal::None, "http://host/CONIN$.log", "", "_CONIN$.log", 65001},
    {"COM0", "http://host/com0.a", "", DownloadRefusal::None, "http://host/com0.a", "", "_com0.a", 65001},
    {"COM with a superscript one", "http://host/COM\xC2\xB9.txt", "", DownloadRefusal::None,
     "http://host/COM%C2%B9.txt", "", "_COM\xC2\xB9.txt", 65001},
    {"LPT with a superscript three", "http://host/lpt\xC2\xB3", "", DownloadRefusal::None, "http://host/lpt%C2%B3", "",
     "", 65001},
    {"LPT with a superscript three and an extension", "http://host/lpt\xC2\xB3.x", "", DownloadRefusal::None,
     "http://host/lpt%C2%B3.x", "", "_lpt\xC2\xB3.x", 65001},
    {"a right-to-left mark",
     "http://host/a\xE2\x80\x8F"
     "b.txt",
     "", DownloadRefusal::None, "http://host/a%E2%80%8Fb.txt", "", "a_b.txt", 65001},
    {"a line separator",
     "http://host/a\xE2\x80\xA8"
     "b.txt",
     "", DownloadRefusal::None, "http://host/a%E2%80%A8b.txt", "", "a_b.txt", 65001},
    {"an Arabic letter mark",
     "http://host/a\xD8\x9C"
     "b.txt",
     "", DownloadRefusal::None, "http://host/a%D8%9Cb.txt", "", "a_b.txt", 65001},
    {"the cut leaves no dot or space at the end",
     "http://host/" + std::string(253, 'a') + "%20." + std::string(20, 'x'), "", DownloadRefusal::None,
     "http://host/" + std::string(253, 'a') + "%20." + std::string(20, 'x'), "", std::string(253, 'a')},
};

// Plans each case and checks every outcome. The trace holds the label and at most the first 200
// bytes of the original in hex, because one host case holds over a megabyte.
void ExpectPlans(const Case* cases, std::size_t count) {
  for (const Case& c : std::span(cases, count)) {
    SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.original.substr(0, 200)));
    const Download download = PlanDownload(c.original, c.page, c.codePage);
    EXPECT_EQ(download.refusal, c.refusal);
    EXPECT_EQ(download.address, c.address);
    EXPECT_EQ(download.alternative, c.alternative);
    EXPECT_EQ(download.fileName, c.fileName);
    // A reason is required exactly for Host refusals. It must be empty on success and for every
    // other refusal, and the message shows it when this fails.
    EXPECT_EQ(download.reason.empty(), c.refusal != DownloadRefusal::Host) << download.reason;
  }
}

TEST(PlanDownload, GivesTheAddressItsAlternativeAndName) { ExpectPlans(Cases, std::size(Cases)); }

// Includes a host of over a megabyte (1 << 20 letters after a GBK character), which must be
// refused as Host.
TEST(PlanDownload, ReadsTheHostAsABrowserDoes) { ExpectPlans(HostCases, std::size(HostCases)); }

// The 65001 cases give the original in UTF-8, so no alternative is expected, and any name kept
// keeps its UTF-8 bytes, such as the superscripts after COM and LPT.
TEST(PlanDownload, NamesFilesThatNeitherHideNorNameADevice) { ExpectPlans(NameCases, std::size(NameCases)); }

// The scheme is reported in lower case. `shown` keeps the original's case and gives the address
// after unwrapping or resolving, with escaped bytes decoded and text in the code page written as
// UTF-8.
TEST(PlanDownload, TellsWhatWasDoneAndShowsTheText) {
  // The whole original is one escaped address, decoded once: unwrapped is set, and resolved stays
  // false because nothing was relative.
  const Download wrapped = PlanDownload("HTTP%3A%2F%2Fhost%2F%CB%C0.zip", "", 936);
  EXPECT_TRUE(wrapped.unwrapped);
  EXPECT_FALSE(wrapped.resolved);
  EXPECT_EQ(wrapped.scheme, "http");
  EXPECT_EQ(wrapped.shown, "HTTP://host/死.zip");

  // A relative name against a folder page is resolved but not unwrapped. The shown text keeps the
  // space that the address escapes as %20.
  const Download relative = PlanDownload("\xCB\xC0 1.zip", "http://site.cn/d/", 936);
  EXPECT_TRUE(relative.resolved);
  EXPECT_FALSE(relative.unwrapped);
  EXPECT_EQ(relative.shown, "http://site.cn/d/死 1.zip");
  EXPECT_EQ(relative.address, "http://site.cn/d/%CB%C0%201.zip");

  // A refused address still reports its scheme, folded from "Javascript" to "javascript", and
  // shows the original unchanged.
  const Download refused = PlanDownload("Javascript:void(0)", "", 936);
  EXPECT_EQ(refused.scheme, "javascript");
  EXPECT_EQ(refused.shown, "Javascript:void(0)");
}

// One path holding every byte from 1 to 255, after a host with a GBK character. Both forms may
// hold only bytes from 0x21 to 0x7E. Byte 0 is left out, since a NUL refuses the whole address.
TEST(PlanDownload, EveryAddressIsAsciiWithNoSpaceOrControl) {
  std::string original = "http://h\xC0\xFD/";
  for (int byte = 1; byte < 256; ++byte) original += static_cast<char>(byte);
  const Download download = PlanDownload(original, "", 936);
  // When there is no alternative, the empty string adds no checks.
  for (const std::string& address : {download.address, download.alternative}) {
    SCOPED_TRACE(address);
    for (const char c : address) EXPECT_TRUE(c > ' ' && c < 0x7F) << Hex(std::string(1, c));
  }
}

// 200 copies of GBK 死 (two bytes each, three in UTF-8) give a 600-byte name. The name is expected
// to be cut to 83 whole characters plus the five bytes of ".rmvb": 3 × 83 + 5 = 254 bytes, not
// 605.
TEST(PlanDownload, ALongNameKeepsItsExtensionAndWholeCharacters) {
  std::string original = "http://host/";
  for (int i = 0; i < 200; ++i) original += "\xCB\xC0";  // 600 bytes in UTF-8
  const Download download = PlanDownload(original + ".rmvb", "", 936);
  EXPECT_LE(download.fileName.size(), MaxFileNameBytes);
  EXPECT_EQ(download.fileName.size(), 3 * 83 + 5);
  // A whole 死 right before the extension shows that the cut fell between characters and that the
  // extension survived.
  EXPECT_TRUE(download.fileName.ends_with("死.rmvb"));
}

TEST(PlanDownload, ShowsControlsVisibly) {
  const Download download = PlanDownload(
      "http://h/a.zip\nSent 3.\x1B]0;x\x07\xE2\x80\xAE"
      "b",
      "", 65001);
  EXPECT_EQ(download.shown, "http://h/a.zip\\x0ASent 3.\\x1B]0;x\\x07\\u202Eb");
}

TEST(VisibleText, WritesEveryControlVisibly) {
  const struct {
    std::string text, shown;
  } texts[] = {
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"a\xC2\x85"
       "b\xC2\x9F",
       "a\\u0085b\\u009F"},
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA9", "\\u061C\\u200E\\u200F\\u202A\\u2069"},
      {"\xE6\xAD\xBB\xE7\xA5\x9E a.zip", "\xE6\xAD\xBB\xE7\xA5\x9E a.zip"},
      {"\xFF\xFE", "\xFF\xFE"},
  };
  for (const auto& t : texts) EXPECT_EQ(VisibleText(t.text), t.shown) << Hex(t.text);
}

// The link carries an address with an embedded NUL (the length 25 keeps the NUL and the bytes
// after it). It must be refused as Nul, with no address, rather than planned from the part before
// the NUL; its scheme is still reported.
TEST(PlanLinkDownload, RefusesALinkWhoseAddressACutWouldShorten) {
  const std::string cut = EncodeThunderLink(std::string("ftp://user:pass@h/a\0more", 25));
  const Download refused = PlanLinkDownload(cut, "", 936);
  EXPECT_EQ(refused.refusal, DownloadRefusal::Nul);
  EXPECT_EQ(refused.address, "");
  EXPECT_EQ(refused.scheme, "ftp");

  // The same link form with no NUL plans normally and gives back its address unchanged.
  const Download whole = PlanLinkDownload(EncodeThunderLink("ftp://h/a.zip"), "", 936);
  EXPECT_EQ(whole.refusal, DownloadRefusal::None);
  EXPECT_EQ(whole.address, "ftp://h/a.zip");
}

}  // namespace
