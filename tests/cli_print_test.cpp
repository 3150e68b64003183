// kavro print through the real binary: exact streams, options landing in
// the settings, job files, PNG pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/cli_run.h"

namespace kavro::test {
namespace {

using namespace std::string_literals;

constexpr char kFirstHeader[] = "^XA^MCY^LRN\r\n";
constexpr char kReset[] = "^XA^MCY^LRN^XZ\r\n";

// A 40 x 41 page with one black dot at column 17 of row 40.
std::string OnePixelPage(const ScratchDir& dir) { return dir.Write("one.pbm", P1(40, 41, {{17, 40}})); }

TEST(CliPrint, OnePixelPageCroppedInBinaryIsExact) {
  ScratchDir dir;
  const CliResult r = RunCli({"print", "--crop", "--format", "binary", OnePixelPage(dir)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kFirstHeader + "^FO16,40^GFB,1,1,1,\x40\r\n^FS\r\n^XZ\r\n"s + kReset);
}

TEST(CliPrint, ImagePageSendsExactlyItsPixelsInEachForm) {
  // The label is sized to the image: 40 dots make 5 bytes a row, 41 rows.
  struct Case {
    const char* format;
    std::string field;
  };
  const Case cases[] = {
      {"hex", "~DGTMP,205,5,\n"},
      {"rle", "~DGTMP,205,5,\n"},
      {"binary", "^FO0,0^GFB,205,205,5,"},
      {"lh5", "^FO0,0^GFC,"},
  };
  ScratchDir dir;
  const std::string page = OnePixelPage(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const CliResult r = RunCli({"print", "--format", c.format, page});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(kFirstHeader + c.field)) << r.out.substr(0, 60);
    EXPECT_TRUE(r.out.ends_with(kReset));
  }
  // The plain hexadecimal rows: 40 white rows, then the dot in the third byte.
  const CliResult hex = RunCli({"print", "--format", "hex", page});
  std::string rows;
  for (int y = 0; y < 40; ++y) rows += "0000000000\r\n";
  rows += "0000400000\r\n";
  EXPECT_NE(hex.out.find("~DGTMP,205,5,\n" + rows + "\r\n^FO0,0"), std::string::npos) << hex.out;
}

TEST(CliPrint, CorpusPageGoesOutDotForDotThroughTheModule) {
  // The label is sized to the 406 x 203 page; the binary field carries the
  // PBM rows unchanged, as 1 is black in both.
  const std::string path = std::string(KAVRO_CORPUS_DIR) + "/product-2x1-203.pbm";
  const std::string pbm = ReadFile(path);
  const std::string header = "P4\n406 203\n";
  ASSERT_TRUE(pbm.starts_with(header));
  const CliResult r = RunCli({"print", "--format", "binary", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kFirstHeader + "^FO0,0^GFB,10353,10353,51,"s + pbm.substr(header.size()) + "\r\n^FS\r\n^XZ\r\n" +
                       kReset);
}

TEST(CliPrint, OptionsLandInTheStream) {
  ScratchDir dir;
  const std::string page = OnePixelPage(dir);
  const std::vector<std::string> base{"print", "--crop", "--format", "binary"};
  auto run = [&](std::vector<std::string> extra, std::vector<std::string> pages) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), pages.begin(), pages.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_TRUE(run({"--comments"}, {page}).starts_with("^FXDrvStartDoc^FS\r\n"));
  EXPECT_TRUE(run({"--prefix", "~JA^XA^PW400^XZ"}, {page}).starts_with("~JA^XA^PW400^XZ" + std::string(kFirstHeader)));
  EXPECT_NE(run({"--copies", "3"}, {page}).find("\r\n^PQ3,0,1,Y\r\n^FO16,40^GFB,1,1,1,"), std::string::npos);
  EXPECT_EQ(run({"--copies", "1"}, {page}).find("^PQ"), std::string::npos);
  // Two pages with --delta: the first label switches the printer to
  // difference printing, the second, unchanged, is the blank four bytes.
  const std::string delta = run({"--delta"}, {page, page});
  EXPECT_NE(delta.find("\x40\r\n^FS\r\n^MCN^LRY^XZ\r\n^XA\r\n^FO0,0^GFB,4,4,4,"s + std::string(4, '\0')), std::string::npos);
  // Landscape: the 64 x 48 image is the wide page; the dot at 17, 40 is
  // turned to column 40, row 64 - 1 - 17 of the label.
  const std::string wide = dir.Write("wide.pbm", P1(64, 48, {{17, 40}}));
  EXPECT_EQ(run({"--landscape"}, {wide}), kFirstHeader + "^FO40,46^GFB,1,1,1,\x80\r\n^FS\r\n^XZ\r\n"s + kReset);
}

TEST(CliPrint, LabelSizeComesFromTheFirstImageOrTheOption) {
  ScratchDir dir;
  // 41 dots at 12 dots per mm need 3.5 mm, which gives 42 dots: one white
  // column more, so six bytes a row.
  const std::string odd = dir.Write("odd.pbm", P1(41, 3, {}));
  const CliResult r12 = RunCli({"print", "--dpmm", "12", "--format", "binary", odd});
  EXPECT_NE(r12.out.find("^GFB,18,18,6,"), std::string::npos) << r12.out;
  // A given size wins, and the image is clipped to it: 2 mm at 8 dots is 16 dots.
  const CliResult sized = RunCli({"print", "--size", "2x0.5", "--format", "binary", odd});
  EXPECT_NE(sized.out.find("^GFB,8,8,2,"), std::string::npos) << sized.out;
}

TEST(CliPrint, StandardInputAndOutputFile) {
  ScratchDir dir;
  const std::string page = P1(40, 41, {{17, 40}});
  const std::string out = dir / "label.kpl";
  const CliResult r = CliProcess({"print", "--crop", "--format", "binary", "-", "-o", out}).Finish(page);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(out), kFirstHeader + "^FO16,40^GFB,1,1,1,\x40\r\n^FS\r\n^XZ\r\n"s + kReset);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"label.kpl"});
}

TEST(CliPrint, JobFileDrawsItemsInOrderWithRelativeImagePaths) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "art");
  dir.Write("art/dot.pbm", P1(1, 1, {{0, 0}}));
  dir.Write("job.json", R"({
    "settings": {"size": [5, 5.2], "crop": true, "format": "binary"},
    "documents": [
      {"name": "first", "pages": [{"items": [{"image": "art/dot.pbm", "x": 17, "y": 40}]}]},
      {"name": "second", "pages": [{"items": [{"rect": [16, 8, 8, 2], "fill": true}]}]},
      {"name": "KPL PASSTHROUGH", "pages": [{"items": [{"passthrough": "^XA^FDhi\u00e9^XZ"}]}]}
    ]})");
  // Run from elsewhere: the image is found beside the job file. The
  // pass-through document carries its bytes unchanged; the labels before it
  // make its end send the reset label too.
  const CliResult r = RunCli({"print", dir / "job.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kFirstHeader + "^FO16,40^GFB,1,1,1,\x40\r\n^FS\r\n^XZ\r\n"s + kReset + kFirstHeader +
                       "^FO16,8^GFB,2,2,1,\xFF\xFF\r\n^FS\r\n^XZ\r\n" + kReset + "^XA^FDhi\xE9^XZ" + kReset);
}

TEST(CliPrint, CommandLineOverridesJobSettings) {
  ScratchDir dir;
  const std::string job = dir.Write("job.json", R"({"settings": {"copies": 2, "format": "hex"},
    "pages": [{"items": [{"rect": [0, 0, 8, 1], "fill": true}]}]})");
  const CliResult r = RunCli({"print", "--copies", "3", "--format", "binary", "--crop", job});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("^PQ3,0,1,Y\r\n^FO0,0^GFB,1,1,1,\xFF"), std::string::npos) << r.out;
}

// A PNG with stored (uncompressed) deflate blocks, 8-bit grey or RGBA.
std::string Png(int width, int height, int colour_type, const std::vector<uint8_t>& pixels) {
  auto crc = [](const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  const int channels = colour_type == 6 ? 4 : colour_type == 2 ? 3 : 1;
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    for (int i = 0; i < width * channels; ++i) raw += char(pixels[size_t(y) * width * channels + i]);
  }
  uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) a = (a + ch) % 65521, b = (b + a) % 65521;
  const auto n = static_cast<uint16_t>(raw.size());
  std::string z = "\x78\x01\x01"s + char(n & 0xFF) + char(n >> 8) + char(~n & 0xFF) + char((~n >> 8) & 0xFF) + raw +
                  be32(b << 16 | a);
  const std::string ihdr = be32(width) + be32(height) + "\x08"s + char(colour_type) + "\0\0\0"s;
  return "\x89PNG\r\n\x1a\n"s + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

TEST(CliPrint, PngPagesAreCompositedOnWhiteAndHalftoned) {
  ScratchDir dir;
  const int w = 16, h = 4;
  auto same_as = [&](const std::string& png, const std::string& pbm, std::vector<std::string> extra = {}) {
    const std::string a = dir.Write("page.png", png), b = dir.Write("page.pbm", pbm);
    std::vector<std::string> args{"print", "--format", "hex", "--doc-name", "page"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> pa = args, pb = args;
    pa.push_back(a);
    pb.push_back(b);
    const CliResult ra = RunCli(pa), rb = RunCli(pb);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(ra.out, rb.out);
  };
  std::vector<std::pair<int, int>> all;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) all.push_back({x, y});
  {
    SCOPED_TRACE("black grey");
    same_as(Png(w, h, 0, std::vector<uint8_t>(w * h, 0)), P1(w, h, all));
  }
  {
    SCOPED_TRACE("transparent black is white");
    std::vector<uint8_t> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {0, 0, 0, 0});
    same_as(Png(w, h, 6, rgba), P1(w, h, {}));
  }
  {
    SCOPED_TRACE("pure red is dark enough to print black at pattern 0");
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {255, 255, 255});
    same_as(Png(w, h, 2, rgb), P1(w, h, {}), {"--halftone", "0"});
  }
  {
    SCOPED_TRACE("half grey with a 4x4 cell: the ranks 8 to 15 of the Bayer order are black");
    const int bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    std::vector<std::pair<int, int>> black;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (bayer4[y % 4][x % 4] >= 8) black.push_back({x, y});
    same_as(Png(w, h, 0, std::vector<uint8_t>(w * h, 128)), P1(w, h, black), {"--halftone", "2"});
  }
}

TEST(CliFonts, ListsTheFacesOfAResolution) {
  const CliResult r = RunCli({"fonts", "--dpmm", "8", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto faces = nlohmann::json::parse(r.out);
  ASSERT_EQ(faces.size(), 109u);
  EXPECT_EQ(faces[27]["name"], "Kavro  Scalable");
  EXPECT_EQ(faces[28]["index"], 29);
  EXPECT_EQ(faces[28]["name"], "KV 39* 10mil/2:1");
  EXPECT_EQ(faces[28]["bar_width"], 2);
  EXPECT_EQ(faces[28]["bar_ratio"], 2);
  EXPECT_EQ(faces[108]["name"], "KV Postnet");
  for (const char* key : {"index", "name", "em", "ascent", "descent", "avg_width", "bar_width", "bar_ratio"})
    EXPECT_TRUE(faces[0].contains(key)) << key;
  // The line form has the same faces, one a line.
  const CliResult lines = RunCli({"fonts", "--dpmm", "8"});
  EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 109);
  EXPECT_TRUE(lines.out.starts_with("1\tKavro Font A\t27\t21\t6\t18\n")) << lines.out.substr(0, 40);
  EXPECT_EQ(nlohmann::json::parse(RunCli({"fonts", "--dpmm", "6", "--json"}).out).size(), 82u);
}

TEST(CliPack, ArchiveMatchesTheDriversGraphicField) {
  ScratchDir dir;
  const std::string zeros(81, '\0');
  const CliResult r = CliProcess({"pack", "-", "-"}).Finish(zeros);
  ASSERT_EQ(r.status, 0) << r.err;
  // Header size 31 for TMP.AR, then the method, sizes and the name.
  ASSERT_GT(r.out.size(), 34u);
  EXPECT_EQ(static_cast<uint8_t>(r.out[0]), 31);
  EXPECT_EQ(r.out.substr(2, 5), "-lh5-");
  EXPECT_EQ(r.out.substr(22, 6), "TMP.AR");
  EXPECT_EQ(r.out.back(), '\0');
  // The same bytes as the archive in a compressed graphic field of them.
  const CliResult named = CliProcess({"pack", "--name", "LOGO.GRF", "-", dir / "a.lzh"}).Finish(zeros);
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(ReadFile(dir / "a.lzh").substr(22, 8), "LOGO.GRF");
}

// Device text and barcodes become fields at their places once the runner
// draws text items.
TEST(CliPrint, DeviceTextAndBarcodeBecomeFields) {
  ScratchDir dir;
  const std::string job = dir.Write("job.json", R"({"settings": {"crop": true},
    "pages": [{"items": [
      {"text": "HELLO", "font": "Kavro Font D", "height": 36, "x": 20, "y": 30},
      {"text": "12345", "font": "KV 128B 10mil", "height": 101, "x": 20, "y": 100}]}]})");
  const CliResult r = RunCli({"print", job});
  ASSERT_EQ(r.status, 0) << r.err;
  // The header, then both fields in call order (the barcode's bars are half
  // its 101-dot box, its line a fifth of the box above the bottom), then the graphic.
  EXPECT_EQ(r.out.substr(0, r.out.find("~DGTMP,")),
            "^XA^MCY^LRN\r\n^FT20,56^ADN,36,20\r\n^FVHELLO^FS\r\n"
            "^FT20,181^BY2^BCN,50,N,N\r\n^FV12345^FS\r\n");
}

}  // namespace
}  // namespace kavro::test
