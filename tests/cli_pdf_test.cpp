// kavro print with PDF pages: drawn with cairo here, printed through the
// real binary, and the labels the printer stand-in makes of the stream
// compared with poppler's own black-and-white rendering of the same pages.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "pbm.h"
#include "pdf.h"
#include "support/cli_run.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

using Draw = std::function<void(cairo_t*)>;

// A PDF of one page for each drawing, `width` x `height` points.
std::string WritePdf(const ScratchDir& dir, const std::string& name, double width, double height,
                     const std::vector<Draw>& pages) {
  const std::string path = dir / name;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
  cairo_t* cr = cairo_create(surface);
  for (const Draw& draw : pages) {
    cairo_save(cr);
    draw(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  // cairo's font caches and fontconfig's, which its text uses, let go of, so
  // that the leak checker sees only this program's own.
  cairo_debug_reset_static_data();
  FcFini();
  return path;
}

// A 4 x 6 in shipping label in black: a frame, a banner, address lines in
// a real font, a thick diagonal, a disc and a barcode of thin and thick bars.
void ShippingLabel(cairo_t* cr) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 3);
  cairo_rectangle(cr, 8, 8, 272, 416);
  cairo_stroke(cr);
  cairo_rectangle(cr, 16, 16, 256, 44);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  const char* lines[] = {"SHIP TO:", "JANE EXAMPLE", "4 HARBOUR ROAD", "PORT TOWN 90210"};
  for (int i = 0; i < 4; ++i) {
    cairo_move_to(cr, 24, 90 + 20 * i);
    cairo_show_text(cr, lines[i]);
  }
  cairo_set_line_width(cr, 6);
  cairo_move_to(cr, 24, 282);
  cairo_line_to(cr, 264, 196);
  cairo_stroke(cr);
  cairo_arc(cr, 220, 250, 30, 0, 2 * M_PI);
  cairo_fill(cr);
  double x = 30;
  for (int i = 0; i < 40; ++i) {
    const double bar = 1.0 + (i * 5 % 4), gap = 1.0 + (i * 3 % 3);
    cairo_rectangle(cr, x, 328, bar, 80);
    cairo_fill(cr);
    x += bar + gap;
  }
}

std::string Which(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin"})
    if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
  return "";
}

// Black dots in [x0, x1) x [y0, y1), and of the whole picture by default.
size_t Ink(const printer::Bitmap& b, int32_t x0 = 0, int32_t y0 = 0, int32_t x1 = INT32_MAX, int32_t y1 = INT32_MAX) {
  size_t n = 0;
  for (int32_t y = y0; y < std::min(y1, b.height); ++y)
    for (int32_t x = x0; x < std::min(x1, b.width); ++x) n += b.Get(x, y);
  return n;
}

// The labels the printer stand-in makes of a stream file, on canvases of
// the label's size.
printer::Interpretation View(const std::string& stream, int dpmm, std::pair<int32_t, int32_t> tenths) {
  printer::ViewOptions view;
  view.dpmm = dpmm;
  view.size = tenths;
  return printer::InterpretAll(Bytes(ReadFile(stream)), view);
}

class PdfShippingLabel : public ::testing::TestWithParam<int> {};

TEST_P(PdfShippingLabel, PrintsAsPopplerRendersItInBlackAndWhite) {
  const int dpmm = GetParam();
  const std::string pdftoppm = Which("pdftoppm");
  if (pdftoppm.empty()) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  ScratchDir dir;
  const std::string pdf = WritePdf(dir, "ship.pdf", 288, 432, {ShippingLabel});
  const CliResult r = RunCli({"print", "--dpmm", std::to_string(dpmm), "-o", dir / "ship.kpl", pdf});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The label is the page's 101.6 x 152.4 mm.
  const printer::Interpretation got = View(dir / "ship.kpl", dpmm, {1016, 1524});
  ASSERT_EQ(got.labels.size(), 1u);
  const printer::Bitmap& label = got.labels[0].image;
  EXPECT_EQ(label.width, dpmm * 1016 / 10);
  EXPECT_EQ(label.height, dpmm * 1524 / 10);

  const std::string dpi = std::to_string(dpmm * 25.4);
  const CliResult p = CliProcess({"-mono", "-r", dpi, "-singlefile", pdf, dir / "poppler"}, "", pdftoppm).Finish();
  ASSERT_EQ(p.status, 0) << p.err;
  const printer::Bitmap want = Picture(host::ReadPbm(dir / "poppler.pbm"));
  ASSERT_GE(want.width, label.width);
  ASSERT_GE(want.height, label.height);
  EXPECT_GT(Ink(want), size_t(label.width) * size_t(label.height) / 20);  // there is ink to compare
  EXPECT_LT(std::max(Ink(label), Ink(want)) - std::min(Ink(label), Ink(want)), Ink(want) / 50);
  EXPECT_EQ(DifferencesBeyondEdges(label, want, 2), 0u);
  EXPECT_EQ(DifferencesBeyondEdges(want, label, 2), 0u);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PdfShippingLabel, ::testing::Values(8, 12),
                         [](const auto& info) { return std::to_string(info.param) + "DotsPerMm"; });

TEST(CliPdf, BarsStaySolidAndGreysAreHalftoned) {
  // 2 x 1 in at 8 dots/mm: 406 x 203 dots. A black bar of 1 in x 0.5 in at
  // the top left quarter, a 50% grey box beside it.
  ScratchDir dir;
  const std::string pdf = WritePdf(dir, "grey.pdf", 144, 72, {[](cairo_t* cr) {
                                     cairo_set_source_rgb(cr, 0, 0, 0);
                                     cairo_rectangle(cr, 0, 0, 72, 36);
                                     cairo_fill(cr);
                                     cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
                                     cairo_rectangle(cr, 72, 36, 72, 36);
                                     cairo_fill(cr);
                                   }});
  const CliResult r = RunCli({"print", "-o", dir / "grey.kpl", pdf});
  ASSERT_EQ(r.status, 0) << r.err;
  const printer::Interpretation got = View(dir / "grey.kpl", 8, {508, 254});
  ASSERT_EQ(got.labels.size(), 1u);
  const printer::Bitmap& label = got.labels[0].image;
  ASSERT_EQ(label.width, 406);
  ASSERT_EQ(label.height, 203);
  // Inside the bar every dot is black; the white quarter has none.
  EXPECT_EQ(Ink(label, 1, 1, 202, 101), size_t(201 * 100));
  EXPECT_EQ(Ink(label, 204, 0, 406, 100), 0u);
  EXPECT_EQ(Ink(label, 0, 103, 202, 203), 0u);
  // The grey box is a pattern of about half its dots.
  const size_t grey = Ink(label, 205, 104, 405, 202), area = 200 * 98;
  EXPECT_GT(grey, area * 4 / 10);
  EXPECT_LT(grey, area * 6 / 10);
}

TEST(CliPdf, EveryPageIsALabelOfTheFirstPagesSize) {
  // Two pages: the second is larger than the label the first sets, which is
  // said before printing; with a size and --fit both are scaled to it.
  ScratchDir dir;
  const Draw full = [](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 4000, 4000);
    cairo_fill(cr);
  };
  const std::string pdf = WritePdf(dir, "two.pdf", 72, 36, {full, full});
  cairo_surface_t* s = cairo_pdf_surface_create((dir / "mixed.pdf").c_str(), 72, 36);
  cairo_t* cr = cairo_create(s);
  full(cr);
  cairo_show_page(cr);
  cairo_pdf_surface_set_size(s, 144, 36);
  full(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);

  const CliResult two = RunCli({"print", "-o", dir / "two.kpl", pdf});
  ASSERT_EQ(two.status, 0) << two.err;
  const printer::Interpretation got = View(dir / "two.kpl", 8, {254, 127});
  ASSERT_EQ(got.labels.size(), 2u);
  for (const printer::Label& l : got.labels) EXPECT_EQ(Ink(l.image), size_t(203 * 101));

  // Printed landscape, the wide page lies along a label 12.7 mm across, as
  // a page image of its size does, to the byte.
  const CliResult land = RunCli({"print", "--landscape", pdf});
  ASSERT_EQ(land.status, 0) << land.err;
  const std::string black = dir.Write("black.pbm", "P4\n203 101\n" + std::string(26 * 101, '\xFF'));
  EXPECT_EQ(land.out, RunCli({"print", "--landscape", black, black}).out);
  EXPECT_EQ(two.err, "");
  EXPECT_EQ(ReadFile(dir / "two.kpl"), RunCli({"print", black, black}).out);

  // The same from standard input.
  const CliResult piped = RunCli({"print", "-"}, ReadFile(pdf));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadFile(dir / "two.kpl"));

  const CliResult mixed = RunCli({"print", "-o", dir / "mixed.kpl", dir / "mixed.pdf"});
  EXPECT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_NE(mixed.err.find("kavro: warning: " + dir / "mixed.pdf" + ": page 2: the 406 x 101 dot image is larger"),
            std::string::npos)
      << mixed.err;

  // Fitted to a 2 x 2 in label of 406 x 406 dots: the 203 x 101 dot page
  // as 406 x 202, the 406 x 101 one as it is, centred.
  const CliResult fit = RunCli({"print", "--size", "2x2in", "--fit", "-o", dir / "fit.kpl", dir / "mixed.pdf"});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.err, "");
  const printer::Interpretation fitted = View(dir / "fit.kpl", 8, {508, 508});
  ASSERT_EQ(fitted.labels.size(), 2u);
  EXPECT_EQ(Ink(fitted.labels[0].image), size_t(406 * 202));
  EXPECT_EQ(Ink(fitted.labels[0].image, 0, 102, 406, 304), size_t(406 * 202));
  EXPECT_EQ(Ink(fitted.labels[1].image), size_t(406 * 101));
  EXPECT_EQ(Ink(fitted.labels[1].image, 0, 152, 406, 253), size_t(406 * 101));
}

TEST(CliPdf, AJobFileImageItemTakesAPdfsFirstPage) {
  ScratchDir dir;
  WritePdf(dir, "mark.pdf", 36, 18, {[](cairo_t* cr) {
             cairo_rectangle(cr, 0, 0, 18, 18);
             cairo_fill(cr);
           }});
  const std::string job = dir.Write(
      "job.json", R"({"settings": {"dpmm": 8, "size": [30, 20]}, "pages": [{"items": [{"image": "mark.pdf", "x": 40, "y": 20}]}]})");
  const CliResult r = RunCli({"print", "-o", dir / "job.kpl", job});
  ASSERT_EQ(r.status, 0) << r.err;
  const printer::Interpretation got = View(dir / "job.kpl", 8, {300, 200});
  ASSERT_EQ(got.labels.size(), 1u);
  // The 18 pt square of the 101 x 51 dot page: 51 x 51 dots at 40, 20.
  EXPECT_EQ(Ink(got.labels[0].image), size_t(51 * 51));
  EXPECT_EQ(Ink(got.labels[0].image, 40, 20, 91, 71), size_t(51 * 51));
}

TEST(CliPdf, ABrokenPdfIsRefusedBeforeAnythingIsWrittenAndADamagedOneWarned) {
  ScratchDir dir;
  const std::string good = ReadFile(WritePdf(dir, "good.pdf", 72, 36, {[](cairo_t* cr) {
                                               cairo_rectangle(cr, 10, 10, 20, 10);
                                               cairo_fill(cr);
                                             }}));
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"header only", "%PDF-1.4\n", "not a readable PDF"},
      {"cut short", good.substr(0, 200), "not a readable PDF"},
      {"garbage after the header", "%PDF-1.5\n" + std::string(4000, 'x'), "not a readable PDF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("bad.pdf", c.bytes);
    const CliResult r = RunCli({"print", "-o", dir / "out.kpl", dir / "good.pdf", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kavro: " + path + ": " + c.error)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.kpl"));
  }

  // A PDF whose cross-reference table is not where it says, which poppler
  // rebuilds: it prints with a warning, and --strict refuses it.
  const size_t at = good.rfind("startxref\n");
  ASSERT_NE(at, std::string::npos);
  const std::string damaged = dir.Write("damaged.pdf", good.substr(0, at) + "startxref\n9\n%%EOF\n");
  const CliResult warned = RunCli({"print", "-o", dir / "out.kpl", damaged});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_TRUE(warned.err.starts_with("kavro: warning: " + damaged + ": the PDF is damaged")) << warned.err;
  EXPECT_EQ(ReadFile(dir / "out.kpl"), RunCli({"print", dir / "good.pdf"}).out);
  std::filesystem::remove(dir / "out.kpl");
  const CliResult strict = RunCli({"print", "--strict", "-o", dir / "out.kpl", damaged});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(strict.err.starts_with("kavro: " + damaged + ": the PDF is damaged")) << strict.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.kpl"));
}

// A PDF of one page drawn by `content`, written as cairo cannot write it:
// the content stream as given, uncompressed.
std::string HandMadePdf(double width, double height, const std::string& content) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Contents 4 0 R /Resources << >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n", xref = "xref\n0 5\n0000000000 65535 f \n";
  for (size_t i = 0; i < 4; ++i) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    xref += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  return pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(pdf.size()) + "\n%%EOF\n";
}

TEST(CliPdf, APageThatCannotBeRenderedFailsTheJobWithNoFileLeft) {
  // The second PDF opens, but its page draws with an operator PDF has not;
  // the first page is printed by then.
  ScratchDir dir;
  const std::string good = dir.Write("good.pdf", HandMadePdf(72, 36, "0 g 10 10 20 10 re f"));
  const std::string bad = dir.Write("bad.pdf", HandMadePdf(72, 36, "0 g 10 10 20 10 re zz f"));
  const CliResult fine = RunCli({"print", good});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"print", "-o", dir / "out.kpl", good, bad}, {"print", "-o", dir / "out.kpl", bad}}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kavro: " + bad + ": page 1 cannot be rendered (")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.kpl"));
  }
}

// Rendering fails when the file is cut short after it was checked: while
// the document is open for its pages, and when it is opened again.
TEST(PdfDocument, AFileCutShortAfterItWasCheckedFailsItsPage) {
  ScratchDir dir;
  const std::string path = WritePdf(dir, "ship.pdf", 288, 432, {ShippingLabel, ShippingLabel});
  const auto pdf = host::PdfDocument::Open(host::ImageInput{"ship.pdf", path, nullptr});
  ASSERT_EQ(pdf->pages().size(), 2u);
  EXPECT_DOUBLE_EQ(pdf->pages()[1].width, 288);
  EXPECT_DOUBLE_EQ(pdf->pages()[1].height, 432);
  EXPECT_EQ(pdf->repaired(), "");
  EXPECT_EQ(pdf->Render(0, 72, 72, 288, 432).luma.size(), size_t(288 * 432));
  std::filesystem::resize_file(path, 600);
  const auto fails = [&](size_t page, const std::string& what) {
    try {
      pdf->Render(page, 72, 72, 288, 432);
      ADD_FAILURE() << "page " << page + 1 << " rendered";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(what)) << e.what();
    }
  };
  fails(1, "ship.pdf: page 2 cannot be rendered (");
  fails(0, "ship.pdf: page 1: the PDF changed while the job was printing (not a readable PDF");
}

// A checked PDF holds no file open until its pages print, and lets go of
// it after its last page, so that a job of many PDFs opens one at a time.
TEST(PdfDocument, HoldsItsFileOpenOnlyWhileItsPagesRender) {
  ScratchDir dir;
  const std::string path = WritePdf(dir, "two.pdf", 72, 36, {[](cairo_t*) {}, [](cairo_t*) {}});
  const auto open_files = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{});
  };
  const auto before = open_files();
  std::vector<std::shared_ptr<host::PdfDocument>> docs;
  for (int i = 0; i < 20; ++i) docs.push_back(host::PdfDocument::Open(host::ImageInput{"two.pdf", path, nullptr}));
  EXPECT_EQ(open_files(), before);
  docs[0]->Render(0, 72, 72, 72, 36);
  EXPECT_EQ(open_files(), before + 1);
  docs[0]->Render(1, 72, 72, 72, 36);
  EXPECT_EQ(open_files(), before);
}

// A page that renders too long (here twenty thousand rectangles over the
// whole page, tens of seconds) fails the job when --render-timeout passes:
// its one line, status 1 and no file, as poppler cannot be stopped mid-page.
TEST(CliPdf, APageThatRendersTooLongFailsTheJob) {
  ScratchDir dir;
  std::string content = "0 g\n";
  for (int i = 0; i < 20000; ++i) content += std::to_string(i % 3) + " 0 288 432 re f\n";
  const std::string pdf = dir.Write("heavy.pdf", HandMadePdf(288, 432, content));
  const CliResult r = RunCli({"print", "--render-timeout", "1", pdf, "-o", dir / "heavy.kpl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kavro: " + pdf + ": page 1: takes longer than 1 s to render (--render-timeout)\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"heavy.pdf"}));
}

// A PDF page far larger than the label as an image item: upright, only the
// part the label shows is rendered, and it prints; turned it would have to be
// rendered whole, and a page of more dots than an image may have is refused
// before anything is rendered.
TEST(CliPdf, AHugePageAsAnImageItemIsRenderedOnlyWhereTheLabelShowsIt) {
  ScratchDir dir;
  // 200 x 200 in, a 36 x 18 pt box half an inch in from its top left corner.
  WritePdf(dir, "huge.pdf", 14400, 14400, {[](cairo_t* cr) {
             cairo_rectangle(cr, 36, 36, 36, 18);
             cairo_fill(cr);
           }});
  const std::string upright = dir.Write(
      "up.json", R"({"settings": {"size": [60, 40]}, "pages": [{"items": [{"image": "huge.pdf", "x": 8, "y": 8}]}]})");
  const CliResult r = RunCli({"print", upright, "-o", dir / "up.kpl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("image"), std::string::npos) << "the item still reaches past the page: " << r.err;
  printer::ViewOptions view;
  view.size = std::pair{600, 400};
  const printer::Interpretation in = printer::InterpretAll(Bytes(ReadFile(dir / "up.kpl")), view);
  ASSERT_EQ(in.labels.size(), 1u);
  // The box at 8 + 0.5 in at 8 dots/mm, 36 x 18 pt.
  const printer::Bitmap& label = in.labels[0].image;
  const int x0 = 8 + 102, y0 = 8 + 102;
  EXPECT_TRUE(label.Get(x0 + 2, y0 + 2) && label.Get(x0 + 98, y0 + 48));
  EXPECT_FALSE(label.Get(x0 - 3, y0 - 3) || label.Get(x0 + 105, y0 + 2) || label.Get(x0 + 2, y0 + 55));

  const std::string turned = dir.Write("turned.json", R"({"settings": {"size": [60, 40]}, "pages": [{"items": [
      {"image": "huge.pdf", "x": 8, "y": 8, "rotate": 90}]}]})");
  const CliResult refused = RunCli({"print", turned, "-o", dir / "turned.kpl"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kavro: " + turned + ":2:17: the PDF page is rendered 40640 x 40640 dots, more than an image "
                         "may have (268435456 dots)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "turned.kpl"));
}

}  // namespace
}  // namespace kavro::test
