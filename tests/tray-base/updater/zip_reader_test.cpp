// The ZIP reader against archives made by the zip program and by python's
// zipfile module.
#include "tray-base/updater/zip_reader.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "tray-base/updater/package_kind.h"

namespace ostrel::tray_base::updater {
namespace {

using namespace testing;

std::string big_text() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i) + " of a compressible text\n";
  return s;
}

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.path / "src/app.msi", "msi bytes");
    write_file(dir.path / "src/setup.exe", "MZ exe bytes");
    write_file(dir.path / "src/docs/readme.txt", big_text());
  }
  // Runs python3 with `script`; `out` is sys.argv[1].
  fs::path python_zip(const std::string& name, const std::string& script) {
    auto out = dir.path / name;
    EXPECT_EQ(run("cd " + shell_quote((dir.path / "src").string()) + " && " + python() + " -c " + shell_quote(script) +
                  " " + shell_quote(out.string())),
              0);
    return out;
  }
  fs::path zip_program(const std::string& name, const std::string& options, const std::string& files) {
    auto out = dir.path / name;
    EXPECT_EQ(run("cd " + shell_quote((dir.path / "src").string()) + " && zip -q " + options + " " +
                  shell_quote(out.string()) + " " + files),
              0);
    return out;
  }
  // Extracts into a fresh folder; returns the written files relative to it.
  Result<std::vector<std::string>> extract(const std::string& bytes) {
    auto target = dir.path / ("out" + std::to_string(++extractions));
    fs::create_directories(target);
    auto files = extract_zip(bytes, target);
    if (!files) return files.error();
    std::vector<std::string> rel;
    for (const auto& f : *files) rel.push_back(fs::relative(f, target).generic_string());
    last_target = target;
    return rel;
  }

  TempDir dir;
  fs::path last_target;
  int extractions = 0;
};

const std::vector<std::string> msi_first = {"app.msi", "setup.exe", "docs/readme.txt"};

TEST_F(ZipTest, ArchivesFromBothToolsExtractInDirectoryOrder) {
  const std::string py_prefix = "import sys, zipfile\n";
  struct Case {
    const char* name;
    fs::path archive;
  } cases[] = {
      {"zip deflate", zip_program("deflate.zip", "", "app.msi setup.exe docs/readme.txt")},
      {"zip stored", zip_program("stored.zip", "-0", "app.msi setup.exe docs/readme.txt")},
      {"zip zip64", zip_program("zip64.zip", "-fz", "app.msi setup.exe docs/readme.txt")},
      // Written to a pipe: sizes go to data descriptors after the data.
      {"zip streamed",
       [&] {
         auto out = dir.path / "streamed.zip";
         EXPECT_EQ(run("cd " + shell_quote((dir.path / "src").string()) +
                       " && zip -q - app.msi setup.exe docs/readme.txt | cat > " + shell_quote(out.string())),
                   0);
         return out;
       }()},
      {"python deflate",
       python_zip("py.zip", py_prefix + "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                        "  for n in ['app.msi', 'setup.exe', 'docs/readme.txt']: z.write(n)\n")},
      {"python unseekable",
       python_zip("pipe.zip", py_prefix + "import io\n"
                                          "class W(io.RawIOBase):\n"
                                          "  def __init__(s, f): s.f = f\n"
                                          "  def writable(s): return True\n"
                                          "  def write(s, b): return s.f.write(b)\n"
                                          "with open(sys.argv[1], 'wb') as f:\n"
                                          "  with zipfile.ZipFile(W(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                          "    for n in ['app.msi', 'setup.exe', 'docs/readme.txt']: z.write(n)\n")},
      {"python forced zip64",
       python_zip("py64.zip", py_prefix +
                                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                  "  for n in ['app.msi', 'setup.exe', 'docs/readme.txt']:\n"
                                  "    with z.open(n, 'w', force_zip64=True) as e: e.write(open(n, 'rb').read())\n")},
  };
  for (const auto& c : cases) {
    auto bytes = read_file(c.archive);
    ASSERT_TRUE(classify_package(bytes).ok()) << c.name;
    auto files = extract(bytes);
    ASSERT_TRUE(files.ok()) << c.name << ": " << files.message();
    EXPECT_EQ(*files, msi_first) << c.name;
    EXPECT_EQ(read_file(last_target / "docs/readme.txt"), big_text()) << c.name;
    EXPECT_EQ(read_file(last_target / "setup.exe"), "MZ exe bytes") << c.name;
  }
}

TEST_F(ZipTest, DataBeforeTheArchive) {
  auto bytes = read_file(zip_program("plain.zip", "", "setup.exe app.msi"));
  for (std::string prefix : {std::string("PK00"), std::string(5000, 'x')}) {
    auto files = extract(prefix + bytes);
    ASSERT_TRUE(files.ok()) << files.message();
    EXPECT_EQ(*files, (std::vector<std::string>{"setup.exe", "app.msi"}));
  }
  EXPECT_TRUE(classify_package("PK00" + bytes).ok());
}

TEST_F(ZipTest, UnsafeNamesRefuseTheWholeArchive) {
  for (const char* name :
       {"../evil.exe", "sub/../../evil.exe", "/abs/evil.exe", "C:/evil.exe", "C:evil.exe", "sub\\..\\..\\evil.exe",
        "\\evil.exe", "setup.exe:stream", "CON", "sub/nul.txt", "COM\xC2\xB9.exe", "setup.exe.", "setup.exe "}) {
    auto out = dir.path / "bad.zip";
    ASSERT_EQ(run(python() + " -c " +
                  shell_quote("import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "  z.writestr('setup.exe', b'MZ')\n"
                              "  zi = zipfile.ZipInfo('x'); zi.filename = sys.argv[2]; z.writestr(zi, b'MZ evil')\n") +
                  " " + shell_quote(out.string()) + " " + shell_quote(name)),
              0);
    auto files = extract(read_file(out));
    ASSERT_FALSE(files.ok()) << name;
    EXPECT_EQ(files.kind(), ErrorKind::invalid_input) << name;
    EXPECT_NE(files.message().find("unsafe path"), std::string::npos) << files.message();
    // Nothing at all was written, inside or outside the target.
    EXPECT_TRUE(fs::is_empty(dir.path / ("out" + std::to_string(extractions)))) << name;
    EXPECT_FALSE(fs::exists(dir.path / "evil.exe")) << name;
  }
}

TEST_F(ZipTest, CorruptArchives) {
  auto bytes = read_file(zip_program("c.zip", "", "setup.exe docs/readme.txt"));
  auto flipped = bytes;
  flipped[flipped.find("MZ exe bytes") + 3] ^= 0x55;  // stored entry's data
  auto deflated_flip = bytes;
  auto at = deflated_flip.find("docs/readme.txt") + 400;  // inside the deflate stream
  deflated_flip[at] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
      {"no end record", bytes.substr(0, bytes.size() - 22)},
      {"stored data changed", flipped},
      {"deflate data changed", deflated_flip},
      {"garbage", std::string(300, 'P')},
  };
  for (const auto& c : cases) {
    auto files = extract(c.bytes);
    ASSERT_FALSE(files.ok()) << c.name;
    EXPECT_EQ(files.kind(), ErrorKind::invalid_input) << c.name << ": " << files.message();
  }
}

// Patches little-endian fields of an archive made by the zip program.
struct ZipBytes {
  std::string bytes;
  std::size_t central(int index) const {  // offset of the index-th central directory entry
    std::size_t at = 0;
    for (int i = 0; i <= index; ++i) at = bytes.find(std::string("PK\x01\x02", 4), i == 0 ? 0 : at + 4);
    return at;
  }
  std::uint32_t get32(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
};

TEST_F(ZipTest, OverlappingEntriesAreRefused) {
  // Stored entries: the sizes in the directory are the data's own.
  const ZipBytes plain{read_file(zip_program("overlap.zip", "-0", "setup.exe app.msi"))};
  ASSERT_TRUE(extract(plain.bytes).ok());
  auto grow = [](ZipBytes z, int entry, std::uint32_t by) {
    auto at = z.central(entry);
    z.put32(at + 20, z.get32(at + 20) + by);  // compressed size
    z.put32(at + 24, z.get32(at + 24) + by);  // uncompressed size
    return z.bytes;
  };
  auto shared_header = plain;
  shared_header.put32(shared_header.central(1) + 42, shared_header.get32(shared_header.central(0) + 42));
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"two entries share one local header", shared_header.bytes, "invalid zip archive: entries overlap"},
      {"data runs into the next entry", grow(plain, 0, 8), "invalid zip archive: entries overlap"},
      {"data runs into the central directory", grow(plain, 1, 8),
       "invalid zip archive: entry overlaps the central directory"},
  };
  for (const auto& c : cases) {
    auto files = extract(c.bytes);
    ASSERT_FALSE(files.ok()) << c.name;
    EXPECT_EQ(files.kind(), ErrorKind::invalid_input) << c.name;
    EXPECT_EQ(files.message(), c.message) << c.name;
    EXPECT_TRUE(fs::is_empty(dir.path / ("out" + std::to_string(extractions)))) << c.name;
  }
}

TEST(ZipSafePath, WindowsDeviceNamesAndTrailingDotsOrBlanks) {
  for (const char* bad : {"CON",
                          "con",
                          "Con.txt",
                          "PRN",
                          "AUX.exe",
                          "NUL",
                          "nul.tar.gz",
                          "dir/AUX",
                          "CON/x.exe",
                          "COM1",
                          "com9.exe",
                          "COM0",
                          "LPT1",
                          "lpt5.msi",
                          "COM\xC2\xB9",
                          "lpt\xC2\xB3.txt",
                          "COM\xC2\xB2.exe",
                          "CONIN$",
                          "conout$.log",
                          "NUL .txt",
                          "NUL ",
                          "name.",
                          "name ",
                          "dir./a.exe",
                          "dir /a.exe",
                          "..."})
    EXPECT_FALSE(safe_relative_path(bad).ok()) << bad;
  for (const char* fine : {"CONSOLE.exe", "COM10", "LPT", "nul_x", "a.con", "COMX.exe", "setup.exe", "x.COM1",
                           "COM\xC2\xB4.exe", ".hidden"})
    EXPECT_TRUE(safe_relative_path(fine).ok()) << fine;
}

TEST(ZipSafePath, Table) {
  std::pair<const char*, const char*> ok[] = {{"a.exe", "a.exe"},
                                              {"dir/a.exe", "dir/a.exe"},
                                              {"./a/./b", "a/b"},
                                              {"dir\\a.exe", "dir/a.exe"},
                                              {"a..b", "a..b"}};
  for (auto [in, out] : ok) {
    auto p = safe_relative_path(in);
    ASSERT_TRUE(p.ok()) << in;
    EXPECT_EQ(p->generic_string(), out);
  }
  for (const char* bad : {"", "/", "..", "a/..", "../a", "/a", "\\a", "C:\\a", "c:a", "./", "a/../../b"})
    EXPECT_FALSE(safe_relative_path(bad).ok()) << bad;
}

}  // namespace
}  // namespace ostrel::tray_base::updater
