// Redirect targets resolved the way browsers resolve them.
#include "tray-base/updater/url_reference.h"

#include <gtest/gtest.h>

namespace ostrel::tray_base::updater {
namespace {

TEST(ResolveReference, RfcExamples) {
  // RFC 3986, section 5.4, normal and abnormal examples.
  const std::string base = "http://a/b/c/d;p?q";
  std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
  };
  for (auto [ref, expected] : cases) EXPECT_EQ(resolve_reference(base, ref), expected) << "ref: " << ref;
}

TEST(ResolveReference, RedirectsAsServersSendThem) {
  const std::string base = "https://releases.example/app/v2/latest.json?channel=stable";
  std::pair<const char*, const char*> cases[] = {
      // A relative target keeps the base path.
      {"pkg/setup.exe", "https://releases.example/app/v2/pkg/setup.exe"},
      // A query holding "://" is still a relative reference.
      {"next.json?from=https://elsewhere.example/x",
       "https://releases.example/app/v2/next.json?from=https://elsewhere.example/x"},
      {"?from=http://x", "https://releases.example/app/v2/latest.json?from=http://x"},
      // A network-path reference changes the host and keeps the scheme.
      {"//mirror.example/p/setup.exe", "https://mirror.example/p/setup.exe"},
      {"/root.json", "https://releases.example/root.json"},
      {"HTTPS://Other.example/x", "HTTPS://Other.example/x"},
      {"http://plain.example/x", "http://plain.example/x"},
      // A colon after a slash is no scheme.
      {"a/b:c", "https://releases.example/app/v2/a/b:c"},
      // Blanks and bytes beyond ASCII go out percent-encoded.
      {"my setup.exe", "https://releases.example/app/v2/my%20setup.exe"},
      {"\xC3\xA9.exe", "https://releases.example/app/v2/%C3%A9.exe"},
  };
  for (auto [ref, expected] : cases) EXPECT_EQ(resolve_reference(base, ref), expected) << "ref: " << ref;
  // A base with a host and no path.
  EXPECT_EQ(resolve_reference("https://h.example", "x.json"), "https://h.example/x.json");
  // A path that would start with "//" after dot removal is not read as a host.
  EXPECT_EQ(resolve_reference(base, "g:/.//x"), "g:/.//x");
  EXPECT_EQ(resolve_reference(base, resolve_reference(base, "g:/.//x")), "g:/.//x");
}

TEST(UrlHelpers, PercentEncodingAndHexDigits) {
  // One query value: everything but the unreserved bytes escaped, UTF-8 byte by byte.
  EXPECT_EQ(percent_encode_component("a-b_c.d~e/\xC3\xA9"), "a-b_c.d~e%2F%C3%A9");
  EXPECT_EQ(percent_encode_component("1.2.3-beta+x y"), "1.2.3-beta%2Bx%20y");
  EXPECT_EQ(percent_encode_component(""), "");
  for (auto [c, value] : {std::pair{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'%', -1}}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(hex_value(c), value);
  }
}

TEST(UrlHelpers, SchemeFragmentAndFileName) {
  EXPECT_TRUE(is_https_url("https://a/b"));
  EXPECT_TRUE(is_https_url("HTTPS://a/b"));
  EXPECT_FALSE(is_https_url("http://a/b"));
  EXPECT_FALSE(is_https_url("/https://a"));
  EXPECT_FALSE(is_https_url("httpsx://a"));
  EXPECT_EQ(without_fragment("https://a/b?c#d"), "https://a/b?c");
  std::pair<const char*, const char*> names[] = {
      {"https://h/p/setup.exe", "setup.exe"},
      {"https://h/p/setup.exe?token=a/b", "setup.exe"},
      {"https://h/p/my%20setup.exe#x", "my setup.exe"},
      {"https://h/p/", ""},
      {"https://h", ""},
      {"https://h/p/bad%zz.exe", "bad%zz.exe"},
  };
  for (auto [url, name] : names) EXPECT_EQ(url_file_name(url), name) << url;
}

}  // namespace
}  // namespace ostrel::tray_base::updater
