// Page image files read in two steps: the header when the job is checked,
// the pixels when the page is drawn. A job of many pages then holds one page
// image at a time, while every input is still known to be an image of a
// known size before anything prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw.h"
#include "halftone.h"
#include "pbm.h"

namespace kavro::host {

// Where an image's bytes are: a file, opened again each time it is decoded,
// or bytes held in memory (standard input, which can be read only once).
struct ImageInput {
  std::string name;                          // for errors
  std::string path;                          // when `bytes` is null
  std::shared_ptr<const std::string> bytes;  // when set, the whole file
};

enum class ImageFormat : uint8_t { kPbmPlain, kPbmRaw, kPng };

// What a header tells: the format, the size and, for PBM, where the pixels
// start.
struct ImageHeader {
  ImageFormat format = ImageFormat::kPbmRaw;
  int32_t width = 0, height = 0;
  uint64_t data_at = 0;  // PBM only: the offset of the first pixel
  bool one_bit() const { return format != ImageFormat::kPng; }
};

// Reads and checks the header of a PBM (P1, P4) or PNG image: readable,
// within kMaxImagePixels, and for P4 long enough for its pixels. Throws
// std::runtime_error ("NAME: what is wrong"), with the messages the whole-file
// readers give.
ImageHeader ReadImageHeader(const ImageInput& input);

// The rows of a PBM image, decoded straight from its file each time they are
// read. The file is expected to hold the header it had when it was checked.
class PbmFile : public PictureSource {
 public:
  PbmFile(ImageInput input, const ImageHeader& header);
  void ReadRows(const RowsFn& rows) const override;

 private:
  ImageInput input_;
  ImageHeader header_;
};

// A picture made whole when its page is drawn, by `make` (a PNG decoded and
// halftoned, an image scaled to the page), and dropped once drawn.
class MadePicture : public PictureSource {
 public:
  MadePicture(int32_t width, int32_t height, std::function<Pbm()> make)
      : PictureSource(width, height), make_(std::move(make)) {}
  void ReadRows(const RowsFn& rows) const override;

 private:
  std::function<Pbm()> make_;
};

// What the pictures of one job may keep decoded between drawings, in bytes.
struct KeepBudget {
  uint64_t bytes_left = 0;
};

// A picture drawn on many pages (a logo in a job file): decoded at its first
// drawing and kept when the job's budget still has room for it, else read
// again at each drawing, so that memory stays bounded however many images a
// job has. A picture that fails to decode keeps nothing. Drawn by one job,
// on one thread.
class KeptPicture : public PictureSource {
 public:
  KeptPicture(std::shared_ptr<const PictureSource> source, std::shared_ptr<KeepBudget> budget)
      : PictureSource(source->width(), source->height()), source_(std::move(source)), budget_(std::move(budget)) {}
  void ReadRows(const RowsFn& rows) const override;

 private:
  std::shared_ptr<const PictureSource> source_;
  std::shared_ptr<KeepBudget> budget_;
  mutable std::vector<uint8_t> kept_;  // the rows, once kept
  mutable bool tried_ = false;         // whether the first drawing decided on keeping
};

// Decodes a whole image whose header was checked: PBM into its one-bit
// image, PNG into grey levels. Throws std::runtime_error ("NAME: what").
Pbm DecodePbm(const ImageInput& input, const ImageHeader& header);
GreyImage DecodePng(const ImageInput& input, const ImageHeader& header);

// ReadImageHeader for an input known to be a PNG (image.cpp holds libpng).
ImageHeader ReadPngHeader(const ImageInput& input);

}  // namespace kavro::host
