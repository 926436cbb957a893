// What a downloader is handed for an original address: the address to fetch,
// its alternative, the file name, unwrapping, resolution and refusals.
#include "download.h"

#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "punycode.h"

namespace {

struct Case {
  const char* what;
  std::string original;
  std::string page;
  DownloadRefusal refusal;
  std::string address;
  std::string alternative;
  std::string fileName;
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
    {"another device name", "http://host/lpt9", "", DownloadRefusal::None, "http://host/lpt9", "", "_lpt9"},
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
    {"a name with no extension and no query is kept", "http://host/files/README", "", DownloadRefusal::None,
     "http://host/files/README", "", "README"},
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
     "magnet:?xt=urn:btih:abc&dn=%CB%C0", "magnet:?xt=urn:btih:abc&dn=%E6%AD%BB", ""},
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
};

TEST(PlanDownload, GivesTheAddressItsAlternativeAndName) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.original));
    const Download download = PlanDownload(c.original, c.page, c.codePage);
    EXPECT_EQ(download.refusal, c.refusal);
    EXPECT_EQ(download.address, c.address);
    EXPECT_EQ(download.alternative, c.alternative);
    EXPECT_EQ(download.fileName, c.fileName);
  }
}

TEST(PlanDownload, TellsWhatWasDoneAndShowsTheText) {
  const Download wrapped = PlanDownload("HTTP%3A%2F%2Fhost%2F%CB%C0.zip", "", 936);
  EXPECT_TRUE(wrapped.unwrapped);
  EXPECT_FALSE(wrapped.resolved);
  EXPECT_EQ(wrapped.scheme, "http");
  EXPECT_EQ(wrapped.shown, "HTTP://host/死.zip");

  const Download relative = PlanDownload("\xCB\xC0 1.zip", "http://site.cn/d/", 936);
  EXPECT_TRUE(relative.resolved);
  EXPECT_FALSE(relative.unwrapped);
  EXPECT_EQ(relative.shown, "http://site.cn/d/死 1.zip");
  EXPECT_EQ(relative.address, "http://site.cn/d/%CB%C0%201.zip");

  const Download refused = PlanDownload("Javascript:void(0)", "", 936);
  EXPECT_EQ(refused.scheme, "javascript");
  EXPECT_EQ(refused.shown, "Javascript:void(0)");
}

TEST(PlanDownload, EveryAddressIsAsciiWithNoSpaceOrControl) {
  std::string original = "http://h\xC0\xFD/";
  for (int byte = 1; byte < 256; ++byte) original += static_cast<char>(byte);
  const Download download = PlanDownload(original, "", 936);
  for (const std::string& address : {download.address, download.alternative}) {
    SCOPED_TRACE(address);
    for (const char c : address) EXPECT_TRUE(c > ' ' && c < 0x7F) << Hex(std::string(1, c));
  }
}

TEST(PlanDownload, ALongNameKeepsItsExtensionAndWholeCharacters) {
  std::string original = "http://host/";
  for (int i = 0; i < 200; ++i) original += "\xCB\xC0";  // 600 bytes in UTF-8
  const Download download = PlanDownload(original + ".rmvb", "", 936);
  EXPECT_LE(download.fileName.size(), MaxFileNameBytes);
  EXPECT_EQ(download.fileName.size(), 3 * 83 + 5);
  EXPECT_TRUE(download.fileName.ends_with("死.rmvb"));
}

TEST(WriteAsciiHost, WritesPunycodeForLabelsBeyondAscii) {
  const struct {
    std::string host, ascii;
  } hosts[] = {
      {"例子.cn", "xn--fsqu00a.cn"},
      {"Bücher.DE", "xn--bcher-kva.de"},
      {"例子。中国", "xn--fsqu00a.xn--fiqs8s"},
      {"plain.example", "plain.example"},
  };
  for (const auto& host : hosts) {
    std::string ascii;
    EXPECT_TRUE(WriteAsciiHost(host.host, ascii));
    EXPECT_EQ(ascii, host.ascii) << host.host;
  }
  std::string ascii;
  EXPECT_FALSE(WriteAsciiHost("\xC0\xFD", ascii));
}

}  // namespace
